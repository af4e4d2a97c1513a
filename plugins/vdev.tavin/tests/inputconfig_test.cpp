// InputConfig: defaults, copies and ownership through a video state.
#include "inputconfig.h"

#include "daxvideostate.h"

#include <gtest/gtest.h>

#include <memory>

TEST(InputConfig, NewConfigHasTypeZeroNoInputsAndADefaultStatus)
{
    InputConfig config;
    EXPECT_EQ(config.type, 0);
    EXPECT_EQ(config.activeInputs(), 0);
    EXPECT_FALSE(config.inputStatus().valid);
    // Starts as a real format, so that None below can only come from the call.
    GRV4VideoFormat format = GRV4_VideoFormat_1280x720p_5000;
    config.inputStatus().videoConfig.GetVideoFormat(format);
    EXPECT_EQ(format, GRV4_VideoFormat_None);
}

TEST(InputConfig, CloneCopiesStatusAndCountAndStaysApart)
{
    // Sets fields of the status itself and of both nested configurations, so a copy that missed
    // one of them would show.
    GRV4SDIInputStatus status;
    status.valid = true;
    status.vpidValid = true;
    status.videoConfig.SetDefaultFormat(GRV4_VideoFormat_1280x720p_5994);
    status.sdiTransport.SetTransportMap(GRV4_TransportMap_3Gb_HighRate);

    InputConfig config;
    config.setInputStatus(status);
    config.setActiveInputs(2);
    // clone() returns a plain pointer that the caller must delete.
    std::unique_ptr<DaxPrivateData> copy(config.clone());
    // Changed after the copy: the clone must still say 2, so the two share no count.
    config.setActiveInputs(3);

    // The cast succeeds only if the clone kept its full type behind the base pointer.
    auto* cloned = dynamic_cast<InputConfig*>(copy.get());
    ASSERT_NE(cloned, nullptr);
    EXPECT_EQ(cloned->type, 0);
    EXPECT_EQ(cloned->activeInputs(), 2);
    EXPECT_TRUE(cloned->inputStatus().valid);
    EXPECT_TRUE(cloned->inputStatus().vpidValid);
    EXPECT_TRUE(cloned->inputStatus().videoConfig == status.videoConfig);
    EXPECT_TRUE(cloned->inputStatus().sdiTransport == status.sdiTransport);
}

TEST(InputConfig, TravelsInsideACopiedVideoState)
{
    DaxVideoState state;
    state.setValid(true);
    auto* config = new InputConfig;
    config->setActiveInputs(4);
    // Hands the config over to the state; the test does not delete it.
    state.attachPrivateData(config);

    const DaxVideoState copy = state;
    // The copied state must carry private data of the same type and content, not drop it or reduce
    // it to the base class.
    const auto* carried = dynamic_cast<const InputConfig*>(copy.privateData());
    ASSERT_NE(carried, nullptr);
    EXPECT_EQ(carried->activeInputs(), 4);
}
