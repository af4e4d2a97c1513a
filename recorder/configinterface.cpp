// Configuration link of the recorder.
#include "configinterface.h"

#include "daxlog.h"

#include "paramstore/paramstore.h"

#include <mutex>
#include <string>

namespace {

// The descriptors are shared by the whole process, so they are created once however many
// ConfigInterface objects exist.
std::once_flag descriptorsOnce;

} // namespace

// Opens two clients: _config serves reads and writes, _events only delivers changes to this
// listener. A failed connection is logged and leaves its pointer null; the object stays usable,
// with getters returning empty or 0 and setters returning false when _config is missing.
ConfigInterface::ConfigInterface(QObject* parent)
    : QObject(parent)
{
    std::call_once(descriptorsOnce, [] { CreateDescriptors(); });

    const std::string configURI = GetConfigURI("udp");
    const std::string eventsURI = GetEventsURI("udp");

    _config = ConfigFactoryImpl::GetInstance()->Connect(configURI);
    if (!_config)
        daxLogOutput(
            DaxLogError, "configinterface", __LINE__, "Failed to create config: %s\n", configURI.c_str());

    _events = ConfigFactoryImpl::GetInstance()->Connect(eventsURI);
    if (!_events)
        daxLogOutput(
            DaxLogError, "configinterface", __LINE__, "Failed to create events: %s\n", eventsURI.c_str());
    else
        _events->AddListener(this);
}

ConfigInterface::~ConfigInterface()
{
    delete _config;
    _config = nullptr;
    // Deleting the events client ends its deliveries before this listener goes away.
    delete _events;
    _events = nullptr;
}

QString ConfigInterface::getString(quint32 id)
{
    std::string value;
    if (_config)
        _config->GetString(eParam_t(id), value);
    return QString::fromStdString(value);
}

quint32 ConfigInterface::getUInt32(quint32 id)
{
    unsigned int value = 0;
    if (_config)
        _config->GetUInt32(eParam_t(id), value);
    return value;
}

// The size is passed along with the pointer, so zero bytes inside the data do not cut it short.
QByteArray ConfigInterface::getData(quint32 id)
{
    std::string bytes;
    if (_config)
        _config->GetData(eParam_t(id), bytes);
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// Formats a parameter for display, with the id in hex. For id 31, an enum named Mode with value 2
// and text On, the result is "[1f] Mode = [2] On". An unknown id gives a null string.
QString ConfigInterface::paramToString(quint32 id, const QVariant& value)
{
    const ParamDescriptor* descriptor = GetDescriptor(eParam_t(id));
    if (!descriptor)
        return QString();
    const QString name = QString::fromStdString(descriptor->GetName());
    QString text;
    if (descriptor->GetType() == eCParam_Enum)
        text = QStringLiteral("[%1] %2")
                   .arg(value.toInt())
                   .arg(QString::fromStdString(descriptor->GetEnumText(value.toUInt())));
    else if (dynamic_cast<const DataDescriptor*>(descriptor))
        text = QStringLiteral("Data Parameter - no details available");
    else
        text = value.toString();
    // Name and text go in through one arg call, so a "%1" or "%2" inside the name is not taken for
    // a placeholder.
    return QStringLiteral("[%1] %2 = %3").arg(id, 0, 16).arg(name, text);
}

// The three change callbacks all end in the one paramChanged signal; the type held by the QVariant
// tells receivers which kind of value arrived.
void ConfigInterface::ParamChanged(eParam_t id, unsigned int value, timeval when)
{
    emit paramChanged(id, QVariant(value), DaxTimeStamp(when));
}

void ConfigInterface::ParamChanged(eParam_t id, std::string value, timeval when)
{
    emit paramChanged(id, QVariant(QString::fromStdString(value)), DaxTimeStamp(when));
}

bool ConfigInterface::DataChanged(eParam_t id, std::string& bytes, timeval when)
{
    emit paramChanged(id, QVariant(QByteArray(bytes.data(), qsizetype(bytes.size()))), DaxTimeStamp(when));
    return true;
}

// Reads the current value and emits it as if it had just changed, so receivers need a single path
// for initial and later values. The descriptor picks the getter, and the time stamp is that of
// this read, not of the last change. An unknown id is logged and emits nothing.
void ConfigInterface::loadParam(quint32 id)
{
    const ParamDescriptor* descriptor = GetDescriptor(eParam_t(id));
    if (!descriptor) {
        daxLogOutput(DaxLogError, "configinterface", __LINE__, "Param ID %u not found\n", id);
        return;
    }
    QVariant value;
    // A data parameter replays as its bytes, the same form its change events have.
    if (dynamic_cast<const DataDescriptor*>(descriptor))
        value = QVariant(getData(id));
    else if (descriptor->GetType() == eCParam_String)
        value = QVariant(getString(id));
    else
        value = QVariant(getUInt32(id));
    emit paramChanged(id, value, DaxTimeStamp::getCurrent());
}

// Emits in list order; an unknown id is passed over and the rest still load.
void ConfigInterface::loadParams(const quint32* idlist, int listSize)
{
    for (int i = 0; i < listSize; ++i)
        loadParam(idlist[i]);
}

// The type stored in the variant picks the setter, not the parameter's descriptor: a QString "5"
// goes out as a string, while a bool true falls to the default and is sent as 1. A value that
// cannot convert is sent as 0.
bool ConfigInterface::set(quint32 paramID, const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return setString(paramID, value.toString());
    case QMetaType::QByteArray:
        return setData(paramID, value.toByteArray());
    default:
        return setUInt32(paramID, value.toUInt());
    }
}

// False means either no connection or a refusal by the client; the short circuit keeps a null
// _config from being called.
bool ConfigInterface::setString(quint32 paramID, const QString& value)
{
    return _config && _config->SetString(eParam_t(paramID), value.toStdString());
}

bool ConfigInterface::setUInt32(quint32 paramID, quint32 value)
{
    return _config && _config->SetUInt32(eParam_t(paramID), value);
}

bool ConfigInterface::setData(quint32 paramID, const QByteArray& value)
{
    return _config
        && _config->SetData(eParam_t(paramID), std::string(value.constData(), size_t(value.size())));
}
