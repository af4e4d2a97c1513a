/*
 * Stacks tmpfs mounts on one folder and counts them. Each successful put() lays a new layer on
 * top, and each successful pull() takes the top one off and uncovers the one below. The destructor
 * pulls until the count is zero or an unmount fails, so a refused unmount cannot make it loop
 * forever.
 */
#include "card.h"

#include <QDir>

#include <sys/mount.h>

#include <utility>

namespace panelharness {

Card::Card(QString path, std::string size)
    : _path(std::move(path))
    , _size(std::move(size))
{
    QDir().mkpath(_path);
}

Card::~Card()
{
    while (_mounted > 0 && pull()) { }
}

bool Card::put()
{
    const std::string options = "size=" + _size;
    if (::mount("tmpfs", nativePath(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        return false;
    ++_mounted;
    return true;
}

bool Card::pull()
{
    if (::umount2(nativePath(), MNT_DETACH) != 0)
        return false;
    --_mounted;
    return true;
}

bool Card::writeProtect()
{
    return ::mount(nullptr, nativePath(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr)
        == 0;
}

const char* Card::nativePath()
{
    // Kept in a member because the returned pointer refers to these bytes; it holds until the next
    // call replaces them.
    _bytes = _path.toLocal8Bit();
    return _bytes.constData();
}

} // namespace panelharness
