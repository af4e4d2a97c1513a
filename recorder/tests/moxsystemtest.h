// Base fixture of the end-to-end tests: a unit set up before each test, and mox's output, log and how its
// real-time parts kept time printed after a test that failed.
#pragma once

#include "moxsystem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <utility>

class MoxSystemTest : public testing::Test
{
protected:
    explicit MoxSystemTest(QString scenario = MoxSystem::defaultScenario())
        : system(std::move(scenario))
    {
    }

    void SetUp() override { ASSERT_TRUE(system.setUp()) << system.error().toStdString(); }

    void TearDown() override
    {
        if (HasFailure())
            std::fprintf(stderr, "---- mox output\n%s\n---- mox log\n%s\n---- real time\n%s\n",
                qPrintable(system.moxOutput()), qPrintable(system.moxLog()), qPrintable(system.timing()));
    }

    MoxSystem system;
};
