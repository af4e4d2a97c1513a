// A recorder controller of the test's own: a private configuration service, the test device and stream
// plug-ins, a media directory on a simulated mounted drive, and private shared-memory names.
#pragma once

#include "configinterface.h"
#include "mainobject.h"
#include "mediamanager.h"

#include "recordertestsupport.h"

#include "daxalarm.h"

#include "paramstore/testing/paramstoreprocess.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace recordertest {

class MainObjectTest : public testing::Test
{
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Builds the controller with the command line "mox" + args; alarms it emits are collected.
    void makeMainObject(const QStringList& args = {});

    // A change event as the configuration link delivers it (on the main thread, at once).
    void dispatch(quint32 id, const QVariant& value);
    // Calls a private slot of the controller by name with no arguments.
    void invoke(const char* slot);

    // Writes a parameter through a client of the test's own (the controller gets the change event).
    void setParam(quint32 id, const QVariant& value);
    quint32 getUInt(quint32 id);
    QString getString(quint32 id);
    // Waits until the service holds the value.
    bool waitForParam(quint32 id, quint32 value);

    // Free space and mount state that the media manager sees for every path under mediaDir.
    void setMediaFree(double percentFree, bool mounted = true);

    // A ProRes movie of `frames` frames in the media directory, made by ffmpeg; mtime ordered by `age`.
    void makeMovie(const QString& name, int frames, int ageSeconds = 0);
    // Scans the media directory into the controller's clip cache and points the recorder at it.
    void scanMedia();

    std::vector<DaxAlarm> alarmsWithId(int id) const;

    paramstore::testing::ParamStoreProcess service;
    std::unique_ptr<ConfigInterface> client;
    QTemporaryDir mediaDir;
    QTemporaryDir rolloverDir;
    QByteArray currentTimecodeName;
    QByteArray inputTimecodeName;
    std::string cachePrefix;
    std::unique_ptr<MainObject> mo;
    std::vector<DaxAlarm> alarms;
    double percentFree = 50.0;
    bool mounted = true;
    bool readOnly = false; // the media directory's file system is mounted read-only
};

} // namespace recordertest
