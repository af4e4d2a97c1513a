/*
 * Checks ConfigInterface against a parameter service running in a process of its own. Values set
 * by another client or by the interface itself come back as paramChanged, and the fixture records
 * each with its id, value and thread. Live changes need waitFor(), which keeps processing until
 * the value is there, while loadParams() must have delivered everything when it returns. The last
 * two tests do without a service: one formats parameters as text, the other looks at the results
 * when no connection can be made.
 */
#include "configinterface.h"

#include "recordertestsupport.h"

#include "paramstore/paramstore.h"
#include "paramstore/testing/paramstoreprocess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using recordertest::waitUntil;

// One paramChanged emission. The thread is the one the slot ran in, which shows whether events
// were moved to the main thread.
struct Received
{
    quint32 id;
    QVariant value;
    QThread* thread;
};

class ConfigInterfaceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        config = std::make_unique<ConfigInterface>();
        ASSERT_NE(config->configObject(), nullptr);
        QObject::connect(config.get(), &ConfigInterface::paramChanged, &receiver,
            [this](quint32 id, const QVariant& value, const DaxTimeStamp&) {
                received.push_back({id, value, QThread::currentThread()});
            });
    }

    // The last value received for an id, waiting for it to arrive.
    const Received* waitFor(quint32 id, const QVariant& value)
    {
        // The scan does not stop at a match, so the latest one wins. The pointer leads into the
        // vector: the next arrival or a clear() can invalidate it, so use it before waiting again.
        // It is null when the wait runs out.
        const Received* found = nullptr;
        waitUntil([&] {
            for (const Received& r : received) {
                if (r.id == id && r.value == value)
                    found = &r;
            }
            return found != nullptr;
        });
        return found;
    }

    paramstore::testing::ParamStoreProcess service;
    std::unique_ptr<ConfigInterface> config;
    QObject receiver;
    std::vector<Received> received;
};

TEST_F(ConfigInterfaceTest, SetsFromAnotherClientArriveOnTheMainThreadWithTheirTypes)
{
    std::unique_ptr<Config> other(ConfigFactoryImpl::GetInstance().Connect(service.configURI()));
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->SetString(eParamID_CustomClipName, "Take Five"));
    ASSERT_TRUE(other->SetUInt32(eParamID_EncodeType, 7));
    // The length is given because the data starts with a zero byte; without it the string would be
    // empty.
    ASSERT_TRUE(other->SetData(eParamID_LUTFile, std::string("\x00\x01\xff", 3)));

    const Received* text = waitFor(eParamID_CustomClipName, QStringLiteral("Take Five"));
    ASSERT_TRUE(text);
    // The type is checked separately, because QVariants of different number types can compare
    // equal, such as an int 7 and an unsigned 7.
    EXPECT_EQ(text->value.metaType().id(), QMetaType::QString);
    EXPECT_EQ(text->thread, QCoreApplication::instance()->thread());

    const Received* number = waitFor(eParamID_EncodeType, QVariant(7u));
    ASSERT_TRUE(number);
    EXPECT_EQ(number->value.metaType().id(), QMetaType::UInt);
    EXPECT_EQ(number->thread, QCoreApplication::instance()->thread());

    const Received* data = waitFor(eParamID_LUTFile, QVariant(QByteArray("\x00\x01\xff", 3)));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->value.metaType().id(), QMetaType::QByteArray);
}

TEST_F(ConfigInterfaceTest, ReplayIsSynchronousAndInOrder)
{
    ASSERT_TRUE(config->setString(eParamID_CustomClipName, QStringLiteral("replayed")));
    ASSERT_TRUE(config->setData(eParamID_LUTFile, QByteArray("lut bytes")));
    // The last write is awaited and the list emptied, so that the announcements of these two
    // writes do not mix with the replay below.
    waitFor(eParamID_LUTFile, QVariant(QByteArray("lut bytes")));
    received.clear();

    // 40 ids in the service's order, with the three above and one unknown id among them.
    std::vector<eParam_t> ids = config->configObject()->GetParamIDs();
    ASSERT_GE(ids.size(), 40u);
    // 36 ids plus the four inserted make 40. Each insertion lies behind the earlier ones, so they
    // end up at 5, 10, 20 and 30; nine known ids follow the unknown one and show that the replay
    // goes on after it.
    ids.resize(36);
    ids.insert(ids.begin() + 5, eParamID_CustomClipName);
    ids.insert(ids.begin() + 10, eParamID_LUTFile);
    ids.insert(ids.begin() + 20, eParamID_EncodeType);
    ids.insert(ids.begin() + 30, eParam_t(0x12345678));
    std::vector<quint32> list(ids.begin(), ids.end());

    recordertest::LogCapture log;
    config->loadParams(list.data(), int(list.size()));
    // No event processing in between: every replay has been delivered already.
    ASSERT_EQ(received.size(), 39u);
    // Counts apart from the list, because the unknown id has no entry in received: 40 ids, 39
    // deliveries. The size was asserted first, so the index stays in range.
    size_t next = 0;
    for (quint32 id : list) {
        if (id == 0x12345678)
            continue;
        EXPECT_EQ(received[next].id, id);
        EXPECT_EQ(received[next].thread, QThread::currentThread());
        ++next;
    }
    // The log gives the id in decimal, here 305419896.
    EXPECT_TRUE(log.waitFor(QStringLiteral("Param ID %1 not found").arg(0x12345678u)));

    // Takes the first entry for an id; an invalid QVariant means that none was delivered.
    const auto valueOf = [&](quint32 id) {
        for (const Received& r : received) {
            if (r.id == id)
                return r.value;
        }
        return QVariant();
    };
    EXPECT_EQ(valueOf(eParamID_CustomClipName), QVariant(QStringLiteral("replayed")));
    EXPECT_EQ(valueOf(eParamID_LUTFile), QVariant(QByteArray("lut bytes"))); // bytes, not a number
    // Only the type is compared, as this test does not set the value.
    EXPECT_EQ(valueOf(eParamID_EncodeType).metaType().id(), QMetaType::UInt);

    received.clear();
    // The pointer is valid but the count is 0: nothing may be delivered.
    config->loadParams(list.data(), 0);
    EXPECT_TRUE(received.empty());
}

TEST_F(ConfigInterfaceTest, MetaCastAnswersBothBases)
{
    EXPECT_EQ(config->qt_metacast("ConfigInterface"), static_cast<void*>(config.get()));
    // With several bases, the listener part can lie at another address than the object. The
    // expected pointer is therefore converted to that base first; returning the object's own
    // address could be wrong.
    EXPECT_EQ(config->qt_metacast("ConfigEventListener"),
        static_cast<void*>(static_cast<ConfigEventListener*>(config.get())));
}

TEST_F(ConfigInterfaceTest, SetPicksTheWriteByType)
{
    // A bool is stored as the number 1.
    EXPECT_TRUE(config->set(eParamID_RolloverEnable, QVariant(true)));
    EXPECT_EQ(config->getUInt32(eParamID_RolloverEnable), 1u);
    // A negative int wraps to unsigned: -1 becomes 2^32 - 1, or 4294967295.
    EXPECT_TRUE(config->set(eParamID_IPAddress, QVariant(-1)));
    EXPECT_EQ(config->getUInt32(eParamID_IPAddress), 4294967295u);
    EXPECT_TRUE(config->set(eParamID_CustomClipName, QVariant(QStringLiteral("name"))));
    EXPECT_EQ(config->getString(eParamID_CustomClipName), QStringLiteral("name"));
    // The zero byte in front must survive, so the length of 3 is given here and in the comparison.
    EXPECT_TRUE(config->set(eParamID_LUTFile, QVariant(QByteArray("\0ab", 3))));
    EXPECT_EQ(config->getData(eParamID_LUTFile), QByteArray("\0ab", 3));
    // Refused by the service (out of range): the status is passed on.
    EXPECT_FALSE(config->setUInt32(eParamID_EncodeType, 99));
}

TEST(ConfigInterfaceText, ParamToString)
{
    // The formatting is static and needs neither a ConfigInterface object nor a service, only the
    // descriptors.
    CreateDescriptors();
    const ParamDescriptor* encode = GetDescriptor(eParamID_EncodeType);
    ASSERT_TRUE(encode);
    // The id is in hexadecimal without a prefix; an enumerated value is followed by its
    // descriptor's text.
    const QString expected = QStringLiteral("[%1] EncodeType = [7] %2")
                                 .arg(quint32(eParamID_EncodeType), 0, 16)
                                 .arg(QString::fromStdString(encode->GetEnumText(7)));
    EXPECT_EQ(ConfigInterface::paramToString(eParamID_EncodeType, QVariant(7u)), expected);
    // Bytes are not printed, only a fixed remark.
    EXPECT_EQ(ConfigInterface::paramToString(eParamID_LUTFile, QVariant(QByteArray("x"))),
        QStringLiteral("[d04000a] LUTFile = Data Parameter - no details available"));
    EXPECT_EQ(ConfigInterface::paramToString(eParamID_CustomClipName, QVariant(QStringLiteral("abc"))),
        QStringLiteral("[1302000a] CustomClipName = abc"));
    // An id without a descriptor gives an empty string, not an error.
    EXPECT_EQ(ConfigInterface::paramToString(0x12345678, QVariant(1)), QString());
}

TEST(ConfigInterfaceOffline, WithoutAServiceReadsAreEmptyAndWritesFail)
{
    // Ports nobody answers on; through Qt, as the log writer of an earlier test may still run.
    qputenv("ZEL_PARAMSTORE_PORT", "9");
    // Both ports have to be set before the object is built, since its connections are checked
    // right after construction.
    qputenv("ZEL_PARAMSTORE_EVENTS_PORT", "9");
    recordertest::LogCapture log;
    ConfigInterface config;
    EXPECT_EQ(config.configObject(), nullptr);
    EXPECT_TRUE(log.waitFor(QStringLiteral("Failed to create config: ")));
    EXPECT_TRUE(log.waitFor(QStringLiteral("Failed to create events: ")));
    // A failed read looks the same as a stored 0 or empty value; only the writes report the
    // failure.
    EXPECT_EQ(config.getUInt32(eParamID_EncodeType), 0u);
    EXPECT_EQ(config.getString(eParamID_CustomClipName), QString());
    EXPECT_EQ(config.getData(eParamID_LUTFile), QByteArray());
    EXPECT_FALSE(config.set(eParamID_EncodeType, QVariant(1)));
    EXPECT_FALSE(config.setString(eParamID_CustomClipName, QStringLiteral("x")));
}

} // namespace
