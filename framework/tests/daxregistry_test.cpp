/*
 * Checks how video device and stream factories are installed, looked up and removed, and what
 * engines answer when they override little or nothing. The fake factories count or record their
 * calls, so a test can tell which factory was asked and which one created the engine. The registry
 * is shared by all tests and is given plain pointers to local objects. Tests therefore remove
 * their factories before these go out of scope, or later lookups would call into destroyed
 * objects.
 */
#include "dax.h"
#include "daxstreamengine.h"
#include "daxstreamfactory.h"
#include "daxvideodeviceengine.h"
#include "daxvideodevicefactory.h"

#include <gtest/gtest.h>

#include <QMetaMethod>

#include <memory>

namespace {

// Overrides nothing, so calls on it show the base class's own results.
class BareEngine : public DaxVideoDeviceEngine
{
};

class NamedFactory : public DaxVideoDeviceFactory
{
public:
    explicit NamedFactory(QString accepts)
        : _accepts(std::move(accepts))
    {
    }
    // Counting the question apart from the creation lets a test show that a factory was not even
    // consulted.
    bool canAccept(const QString& name) const override
    {
        ++asked;
        return name == _accepts;
    }
    DaxVideoDeviceEngine* create(const QString&) override
    {
        ++created;
        return new BareEngine;
    }
    // Mutable because canAccept is const and still has to count.
    mutable int asked = 0;
    int created = 0;

private:
    QString _accepts;
};

// Supplies open alone; read, write and flush are left to the base class, which BaseResults relies
// on.
class OpenOnlyEngine : public DaxStreamEngine
{
public:
    using DaxStreamEngine::DaxStreamEngine;
    DaxError open(const QVariant&, int, DaxStreamInfo&) override { return DaxError(); }
};

// Can be reached in two ways: canProvide matches the type number, and descHint turns a descriptor
// with the right ending into that type. A default DaxId from descHint means the descriptor is not
// accepted.
class TypeFactory : public DaxStreamFactory
{
public:
    TypeFactory(int type, QString suffix)
        : _type(type)
        , _suffix(std::move(suffix))
    {
    }
    DaxStreamEngine* create(const DaxId& type, QObject* parent) override
    {
        lastType = type;
        return new OpenOnlyEngine(parent);
    }
    bool canProvide(const DaxId& type) const override { return type.value() == _type; }
    DaxId descHint(const QVariant& desc) const override
    {
        // The check for an empty suffix is needed because every string ends with the empty string,
        // and the factory would otherwise claim all descriptors.
        return !_suffix.isEmpty() && desc.toString().endsWith(_suffix) ? DaxId(_type) : DaxId();
    }
    // Shows which type reached create, in particular the one found through descHint.
    DaxId lastType;

private:
    int _type;
    QString _suffix;
};

// Takes no descriptor: the base descHint.
class PlainFactory : public DaxStreamFactory
{
public:
    DaxStreamEngine* create(const DaxId&, QObject* parent) override { return new OpenOnlyEngine(parent); }
    bool canProvide(const DaxId& type) const override { return type.value() == 300; }
};

TEST(DaxRegistry, FirstAcceptingDeviceFactoryWins)
{
    NamedFactory never("other");
    NamedFactory first("tavin");
    NamedFactory second("tavin");
    Dax::installVideoDeviceFactory(&never);
    Dax::installVideoDeviceFactory(&first);
    Dax::installVideoDeviceFactory(&second);
    // The factories are asked in the order of installation: never declines, first accepts, and the
    // search stops before second. The caller owns the engine.
    std::unique_ptr<DaxVideoDeviceEngine> engine(daxVideoDeviceEngineCreate("tavin"));
    EXPECT_NE(engine, nullptr);
    EXPECT_EQ(first.created, 1);
    EXPECT_EQ(second.asked, 0);
    EXPECT_EQ(never.created, 0);
    EXPECT_EQ(daxVideoDeviceEngineCreate("nothing"), nullptr);
    Dax::removeVideoDeviceFactory(&never);
    Dax::removeVideoDeviceFactory(&first);
    Dax::removeVideoDeviceFactory(&second);
    EXPECT_EQ(daxVideoDeviceEngineCreate("tavin"), nullptr);
}

TEST(DaxRegistry, RemovingATwiceInstalledFactoryRemovesBoth)
{
    NamedFactory f("tavin");
    Dax::installVideoDeviceFactory(&f);
    Dax::installVideoDeviceFactory(&f);
    Dax::removeVideoDeviceFactory(&f);
    // A single removal must take out both registrations. One left behind would still create an
    // engine here and would dangle after the test.
    EXPECT_EQ(daxVideoDeviceEngineCreate("tavin"), nullptr);
    TypeFactory s(100, ".mov");
    Dax::installStreamFactory(&s);
    Dax::installStreamFactory(&s);
    Dax::removeStreamFactory(&s);
    EXPECT_EQ(daxStreamEngineCreate(DaxIdZelQT), nullptr);
}

TEST(DaxRegistry, StreamsByTypeAndDescriptor)
{
    PlainFactory plain;
    TypeFactory movie(100, ".mov");
    TypeFactory other(200, ".mxf");
    Dax::installStreamFactory(&plain);
    Dax::installStreamFactory(&movie);
    Dax::installStreamFactory(&other);

    std::unique_ptr<DaxStreamEngine> byType(daxStreamEngineCreate(DaxIdZelQT));
    ASSERT_NE(byType, nullptr);
    // No parent was passed, so nobody else deletes this engine and the unique_ptr has to.
    EXPECT_EQ(byType->parent(), nullptr);
    EXPECT_NE(std::unique_ptr<DaxStreamEngine>(daxStreamEngineCreate(300)), nullptr); // the plain one
    EXPECT_EQ(daxStreamEngineCreate(999), nullptr);

    QObject parent;
    // Held as a plain pointer because the parent object deletes it at the end of the test; a
    // unique_ptr as well would delete it twice.
    DaxStreamEngine* byDesc = daxStreamEngineCreateForDesc(QStringLiteral("/media/clip.mxf"), &parent);
    ASSERT_NE(byDesc, nullptr);
    EXPECT_EQ(byDesc->parent(), &parent);
    // The id that descHint returned for ".mxf" is the one handed on to create.
    EXPECT_EQ(other.lastType, DaxId(200));
    // The plain factory never takes a descriptor, even one of its own type's kind.
    EXPECT_EQ(daxStreamEngineCreateForDesc(QStringLiteral("clip.wav"), nullptr), nullptr);

    Dax::removeStreamFactory(&plain);
    Dax::removeStreamFactory(&movie);
    Dax::removeStreamFactory(&other);
}

TEST(DaxEngines, BaseResults)
{
    BareEngine engine;
    EXPECT_EQ(engine.framesReadable(), 0);
    EXPECT_EQ(engine.framesWritable(), 0);
    EXPECT_EQ(engine.framesDropped(), 0);
    EXPECT_TRUE(engine.currentFrameMetadata().isEmpty());
    EXPECT_TRUE(engine.setup(DaxVideoDeviceSetup()).isOk());
    DaxFrame frame;
    EXPECT_EQ(engine.readFrame(frame).value(), 95);
    EXPECT_TRUE(frame.meta().isEmpty());
    EXPECT_EQ(engine.writeFrame(frame).value(), 95);
    EXPECT_EQ(engine.flush().value(), 95);
    EXPECT_EQ(engine.setProperty(DaxIdJamTCG, QVariant()).value(), 95);
    // Starts at 7 so that a base getProperty that wrote to its output despite the error would be
    // noticed.
    QVariant untouched(7);
    EXPECT_EQ(engine.getProperty(DaxIdCurrentClipName, untouched).value(), 95);
    EXPECT_EQ(untouched.toInt(), 7);
    EXPECT_TRUE(engine.stateAsString().isEmpty());
    // The front end connects by these normalised signatures.
    const QMetaObject* meta = engine.metaObject();
    // Connections by signature text are resolved at run time, so a renamed signal or parameter
    // type would still compile. indexOfSignal returns -1 for a signature it does not know.
    for (const char* signal : {"vbi(DaxVbiInfo)", "setupIsDone(DaxError)",
             "writeToHardwareFailed(DaxError,DaxFrame)", "inputChanged(int,DaxVideoState)",
             "refInputChanged(int,DaxVideoRefState)", "firmwareLoading(QString,bool)",
             "alarmTriggered(DaxAlarm)", "flushed(DaxMetadataHash)", "frameDropped()"})
        EXPECT_GE(meta->indexOfSignal(signal), 0) << signal;
    // methodOffset is the first method the class itself declares. BareEngine has no meta object of
    // its own, so this is the base engine's, and vbi has to stay its first signal.
    EXPECT_EQ(meta->method(meta->methodOffset()).name(), "vbi");

    OpenOnlyEngine stream;
    EXPECT_EQ(stream.read(0, frame).value(), 22);
    EXPECT_EQ(stream.write(0, frame).value(), 22);
    // Unlike the device engine's flush above, the stream engine's base flush succeeds, so an
    // engine with nothing to flush need not override it.
    EXPECT_TRUE(stream.flush().isOk());
    const DaxStreamInfo info;
    EXPECT_EQ(info.length(), 0);
    EXPECT_EQ(info.offset(), 0);
}

} // namespace
