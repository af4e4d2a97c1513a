// Drive bring-up through the FPGA window and sysfs, read-only or read-write mounts, and the copy of a drive's
// (or an NFS export's) "sysrefresh" folder onto the root file system.
#include "sysrefresh.h"

#include "zel/hw/memwindow.h"
#include "zel/qkernelcmdline.h"
#include "zel/sysroot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTextStream>

#include <sys/statvfs.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

namespace sysrefresh {

namespace {

// The NFS export's drive number.
constexpr int kNfsDrive = 100;

// Board registers: offsets in the FPGA window.
constexpr unsigned kDriveControl = 0x08;
constexpr unsigned kDrivePresence = 0x14;

// Ties a local drive's number to its masks in the two registers. driveBits() looks numbers up
// here, and one without a row is refused unless it is the NFS export's. sysrefreshMain() keeps its
// own list of the drives it tries.
struct DriveBits
{
    int drive;
    unsigned power;
    unsigned led;
    unsigned presence; // present when either bit reads 1
};

// clang-format off
constexpr DriveBits kDriveBits[] = {
    {0, 0x400, 0x4000, 0x3},
    {1, 0x200, 0x2000, 0xC},
};
// clang-format on

constexpr int kDeviceTries = 10;
constexpr int kRemoveSeconds = 10;

// Set by parseNFS from "eth:serverip:nfspath".
QString ethdev;
// May also hold a host name. deviceName() joins it to nfspath with a colon, and while either is
// empty the export has no device name.
QString ipaddr;
QString nfspath;

// The DHCP clients for ethdev that ran before setupEthernet started ours; cleanupEthernet spares them.
QSet<int> dhcpClientsBefore;

// Formats twice: the first pass only measures, on a copy because a va_list cannot be reused once
// consumed, and the second fills a buffer of that size. An empty result or a format error sends
// nothing to the sink.
[[gnu::format(printf, 2, 0)]] void print(
    const std::function<void(const QByteArray&)>& sink, const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0)
        return;
    QByteArray text(length, '\0');
    std::vsnprintf(text.data(), size_t(length) + 1, format, args);
    sink(text);
}

// Carries progress and the SR_ERROR messages alike; sayError() is used just for failures to map
// the register window.
[[gnu::format(printf, 1, 2)]] void say(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    print(seams().out, format, args);
    va_end(args);
}

[[gnu::format(printf, 1, 2)]] void sayError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    print(seams().err, format, args);
    va_end(args);
}

// "*** ERROR <file>:<line> ..." with the reporting line.
#define SR_ERROR(format, ...)                                                                                \
    say("*** ERROR %s:%d " format, __FILE_NAME__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// An appliance path, under $ZEL_SYSROOT on a development machine.
QString sys(const QString& path)
{
    return QFile::decodeName(QByteArray::fromStdString(zel::sysPath(QFile::encodeName(path).toStdString())));
}

// Zero is success. The real seam adds -1 for a command that crashed and -2 for one that did not
// start to the command's own exit codes.
int run(const QStringList& argv)
{
    return seams().run(argv);
}

void sleepMs(int milliseconds)
{
    seams().sleep(milliseconds);
}

// Null for a number without a row, and that includes the NFS export, so callers have to tell it
// from an invalid drive themselves.
const DriveBits* driveBits(int drive)
{
    for (const DriveBits& bits : kDriveBits)
        if (bits.drive == drive)
            return &bits;
    return nullptr;
}

// Runs a command of a drive's bring-up or bring-down; a failure is reported with the caller's line.
bool runForDrive(int drive, const QStringList& argv, int line)
{
    const int code = run(argv);
    if (code == 0)
        return true;
    say("*** ERROR %s:%d *** ERROR: Drive %d, '%s' failed with %d\n", __FILE_NAME__, line, drive,
        qPrintable(argv.join(QLatin1Char(' '))), code);
    return false;
}

// The lines of /proc/mounts split into fields; false (and the message) when it does not open.
bool readMounts(QList<QStringList>* lines)
{
    QFile file(sys(QStringLiteral("/proc/mounts")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        SR_ERROR("Failed to open /proc/mounts\n");
        return false;
    }
    QTextStream in(&file);
    QString line;
    // simplified() folds runs of blanks first, so the field numbers stay fixed: 0 is the device, 1
    // the mount point, 2 the file system type.
    while (in.readLineInto(&line))
        lines->append(line.simplified().split(QLatin1Char(' ')));
    return true;
}

} // namespace

bool writeToFile(const QString& path, const QString& text)
{
    // Never creates the file: the paths written are sysfs attributes.
    QFile file(sys(path));
    // Unbuffered, so that write() itself returns the kernel's answer; with a buffer a refusal
    // would surface only at a later flush, after the result was given.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered | QIODevice::ExistingOnly))
        return false;
    const QByteArray bytes = text.toLocal8Bit();
    return file.write(bytes) == bytes.size();
}

namespace {

void reportWindowFailure(const zel::hw::MemWindow& window)
{
    sayError(window.failure() == zel::hw::MemWindow::Failure::Open ? "Failed to open /dev/mem\n"
                                                                   : "mmap failed\n");
}

} // namespace

// Moves one 32-bit word through a window mapped for this call alone. The address is rounded down
// to a multiple of four, so 0x17 reaches the word at 0x14. On failure *value keeps what it held.
bool memio(unsigned address, unsigned* value, bool write)
{
    zel::hw::MemWindow window(address & ~3u, 4);
    if (!window.valid()) {
        reportWindowFailure(window);
        return false;
    }
    if (write)
        window.write32(0, *value);
    else
        *value = window.read32(0);
    return true;
}

bool actel_read32(unsigned offset, unsigned* value)
{
    return memio(unsigned(zel::hw::kFpgaWindowBase) + offset, value, false);
}

bool actel_write32(unsigned offset, unsigned value)
{
    return memio(unsigned(zel::hw::kFpgaWindowBase) + offset, &value, true);
}

// (word AND NOT clear) OR set, under the window's lock, so other writers of the register keep their bits.
bool actel_modify32(unsigned offset, unsigned clear, unsigned set)
{
    zel::hw::MemWindow window(zel::hw::kFpgaWindowBase + (offset & ~3u), 4);
    if (!window.valid()) {
        reportWindowFailure(window);
        return false;
    }
    // With clear 0 and set 0x400 a register holding 0x2200 becomes 0x2600; with clear 0x400 and
    // set 0 it goes back to 0x2200.
    return window.modify32(0, clear, set);
}

// The first line whose device is /dev/root decides. A mount table that does not open, or has no
// such line, counts as a root that is not NFS.
bool isRootNFS()
{
    QList<QStringList> lines;
    if (!readMounts(&lines))
        return false;
    for (const QStringList& fields : lines)
        if (fields.value(0) == QLatin1String("/dev/root"))
            return fields.value(2) == QLatin1String("nfs");
    return false;
}

// Gives a disk name such as "sda", or "server:/path" for the export. Empty means the kernel has no
// disk for the drive at this moment, which scanForDevice() and removeDrive() use to see whether
// there is work to do. It is looked up on each call because a disk may get another name when it
// comes back.
QString deviceName(int drive)
{
    if (drive == kNfsDrive)
        return ipaddr.isEmpty() || nfspath.isEmpty() ? QString() : ipaddr + QLatin1Char(':') + nfspath;
    if (!driveBits(drive))
        return {};
    // A whole component of the link's target, so that host1 is not found inside host10.
    const QString host = QStringLiteral("host%1").arg(drive);
    const QDir block(sys(QStringLiteral("/sys/block")));
    for (const QString& name : block.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!name.startsWith(QLatin1String("sd")))
            continue;
        const QFileInfo link(block.filePath(name + QLatin1String("/device")));
        if (link.isSymLink() && link.symLinkTarget().split(QLatin1Char('/')).contains(host))
            return name;
    }
    return {};
}

// A local drive's file system is its second partition, so disk sda gives /dev/sda2. The export has
// no partitions, and its name is already what mount takes.
QString devicePath(int drive)
{
    const QString name = deviceName(drive);
    if (name.isEmpty() || drive == kNfsDrive)
        return name;
    return sys(QLatin1String("/dev/") + name + QLatin1Char('2'));
}

QString slotName(int drive)
{
    return drive == kNfsDrive ? QStringLiteral("NFS") : QStringLiteral("S%1").arg(drive + 1);
}

// False covers three cases: not mounted, no device, and an unreadable mount table. So mountDrive()
// treats unmounting an absent disk as already done, although the message about the empty path is
// still printed.
bool isDriveMounted(int drive)
{
    const QString device = devicePath(drive);
    if (device.isEmpty()) {
        SR_ERROR("Drive %d, device path is empty\n", drive);
        return false;
    }
    QList<QStringList> lines;
    if (!readMounts(&lines))
        return false;
    // Only the device is compared, so a mount at any place counts, not just the one under /mnt.
    for (const QStringList& fields : lines)
        if (fields.value(0) == device)
            return true;
    return false;
}

// Asks the board whether a drive sits in the slot, which needs no disk known to the kernel;
// deviceIsAvailable() asks the kernel instead.
bool isDriveAvailable(int drive)
{
    if (drive == kNfsDrive)
        return true;
    const DriveBits* bits = driveBits(drive);
    if (!bits) {
        SR_ERROR("Invalid drive %d\n", drive);
        return false;
    }
    unsigned value = 0;
    if (!actel_read32(kDrivePresence, &value)) {
        SR_ERROR("Drive %d: Read failed\n", drive);
        return false;
    }
    // For drive 1 the mask is 0xC, so a register value of 0x4 is enough, while 0x3 shows drive 0
    // alone.
    return (value & bits->presence) != 0;
}

bool deviceIsAvailable(int drive)
{
    if (drive == kNfsDrive)
        return true;
    const QString name = deviceName(drive);
    return !name.isEmpty() && QFileInfo(sys(QLatin1String("/sys/block/") + name)).isDir();
}

// Looks at most ten times, a second apart. The disk turns up some time after the scan is
// requested, so its absence on the first look is no failure.
bool waitForDevice(int drive)
{
    for (int attempt = 0; attempt < kDeviceTries; ++attempt) {
        if (deviceIsAvailable(drive)) {
            sleepMs(100);
            return true;
        }
        say("*** Waiting for drive %d to show up (Try %d of %d)...\n", drive, attempt, kDeviceTries);
        sleepMs(1000);
    }
    SR_ERROR("Drive %d never showed up\n", drive);
    return false;
}

namespace {

// Switches one of a drive's bits of register 0x08; the NFS export has none.
bool switchDriveBit(int drive, bool on, unsigned DriveBits::*bit)
{
    // For the export this succeeds without touching the register, so startupDrive() and
    // cleanupDrive() need no branch for it.
    const DriveBits* bits = driveBits(drive);
    if (!bits)
        return drive == kNfsDrive;
    // One of the two masks is zero: switching drive 0's power on passes clear 0 and set 0x400,
    // switching it off passes them the other way round. Power and LED bits of both drives share
    // this register, so a plain write would disturb the others.
    if (!actel_modify32(kDriveControl, on ? 0 : bits->*bit, on ? bits->*bit : 0)) {
        SR_ERROR("Drive %d: Read Failed\n", drive);
        return false;
    }
    return true;
}

bool isValidDrive(int drive)
{
    return drive == kNfsDrive || driveBits(drive);
}

} // namespace

bool enableDrivePower(int drive, bool on)
{
    // Checked here so that an invalid number gets its own message; switchDriveBit() would return
    // false without one.
    if (!isValidDrive(drive)) {
        SR_ERROR("Invalid drive %d\n", drive);
        return false;
    }
    return switchDriveBit(drive, on, &DriveBits::power);
}

bool enableDriveLed(int drive, bool on)
{
    if (!isValidDrive(drive)) {
        SR_ERROR("Invalid drive: %d\n", drive);
        return false;
    }
    return switchDriveBit(drive, on, &DriveBits::led);
}

namespace {

// ASCII letters and digits and the characters of `extra`, not beginning with "-": a value passed to a
// command that cannot read as one of its options.
bool isPlainWord(const QString& word, QLatin1String extra)
{
    if (word.isEmpty() || word.startsWith(QLatin1Char('-')))
        return false;
    // isLetterOrNumber() accepts letters of any script, so the limit of 0x80 is what confines the
    // word to ASCII. With "._-" as extra, "eth0.5" passes and "eth0 up" does not.
    for (const QChar c : word)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && !extra.contains(c))
            return false;
    return true;
}

bool isInterfaceName(const QString& name)
{
    return isPlainWord(name, QLatin1String("._-"));
}

// An IPv4 address or a host name.
bool isServerName(const QString& name)
{
    return isPlainWord(name, QLatin1String(".-"));
}

// The process ids of the DHCP clients run as "udhcpc <interface>", from their command lines under /proc.
QSet<int> dhcpClients(const QString& interface)
{
    QSet<int> pids;
    const QDir proc(sys(QStringLiteral("/proc")));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const int pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile file(proc.filePath(entry + QLatin1String("/cmdline")));
        // A process can end between the listing and this open, so one that cannot be read is
        // passed over.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QByteArray cmdline = file.readAll();
        // Each argument in cmdline ends with a NUL. Left in place, the last one would make split()
        // return an empty third element, and the size test below would fail for the very clients
        // wanted.
        if (cmdline.endsWith('\0'))
            cmdline.chop(1);
        const QList<QByteArray> argv = cmdline.split('\0');
        // Exactly two arguments, with the program's directory ignored: "/sbin/udhcpc eth0" counts,
        // while a client run with further options does not and is therefore never killed.
        if (argv.size() == 2 && QFileInfo(QFile::decodeName(argv[0])).fileName() == QLatin1String("udhcpc")
            && QFile::decodeName(argv[1]) == interface)
            pids.insert(pid);
    }
    return pids;
}

} // namespace

bool setupEthernet()
{
    say("*** Getting DHCP address for %s\n", qPrintable(ethdev));
    // Must come before udhcpc is run: a later snapshot would contain our own client, and
    // cleanupEthernet() would then spare it.
    dhcpClientsBefore = dhcpClients(ethdev);
    if (!isInterfaceName(ethdev) || run({QStringLiteral("udhcpc"), ethdev}) != 0) {
        say("*** ERROR: Failed to get DHCP address\n");
        return false;
    }
    return true;
}

// The exit codes of kill are not looked at, so a client that cannot be stopped does not keep
// cleanupDrive() from finishing.
bool cleanupEthernet()
{
    // Only the client started for this interface: the platform's own keep running.
    if (isInterfaceName(ethdev)) {
        // With client 210 in the snapshot and 210 and 345 running now, only 345 is killed.
        const QSet<int> clients = dhcpClients(ethdev);
        for (const int pid : clients)
            if (!dhcpClientsBefore.contains(pid))
                run({QStringLiteral("kill"), QString::number(pid)});
    }
    dhcpClientsBefore.clear();
    return true;
}

bool scanForDevice(int drive)
{
    // The result is not used: the export's name depends on the parsed parameter alone, so a
    // missing address shows up when the mount is tried.
    if (drive == kNfsDrive)
        setupEthernet();
    if (!deviceName(drive).isEmpty())
        return true;
    const QString scan = sys(QStringLiteral("/sys/class/scsi_host/host%1/scan").arg(drive));
    if (!QFileInfo::exists(scan)) {
        SR_ERROR("'%s' doesn't exist\n", qPrintable(scan));
        return false;
    }
    sleepMs(1000); // the drive has just been powered
    // Channel, target and LUN, as the scan attribute of a SCSI host expects them.
    if (!writeToFile(scan, QStringLiteral("0 0 0\n"))) {
        SR_ERROR("Write to '%s' failed\n", qPrintable(scan));
        return false;
    }
    return waitForDevice(drive);
}

// Detaches the disk from the kernel so that its power can be cut afterwards; it must be unmounted
// by then. Having no disk to remove is a success, which lets cleanupDrive() follow a bring-up that
// never got as far as one.
bool removeDrive(int drive)
{
    if (drive == kNfsDrive)
        return cleanupEthernet();
    const QString name = deviceName(drive);
    if (name.isEmpty())
        return true;
    const QString remove = sys(QLatin1String("/sys/block/") + name + QLatin1String("/device/delete"));
    if (!QFileInfo::exists(remove))
        return true;
    if (!writeToFile(remove, QStringLiteral("1\n"))) {
        SR_ERROR("Drive %d, failed to write to %s\n", drive, qPrintable(remove));
        return false;
    }
    // The full ten seconds, whether or not the disk went sooner: its power goes off next.
    for (int second = 0; second < kRemoveSeconds; ++second) {
        say("*** Waiting for drive %d remove (Try %d of %d)...\n", drive, second, kRemoveSeconds);
        sleepMs(1000);
    }
    return true;
}

// Brings the drive to the wanted state and does nothing if it is there already. So readWrite
// matters only for a new mount: a drive already mounted read-only stays read-only.
bool mountDrive(int drive, bool mount, bool readWrite)
{
    if (isDriveMounted(drive) == mount)
        return true;
    const QString slot = slotName(drive);
    if (slot.isEmpty()) {
        SR_ERROR("Drive %d, slot name is empty\n", drive);
        return false;
    }
    if (deviceName(drive).isEmpty()) {
        SR_ERROR("Drive %d, device name is empty\n", drive);
        return false;
    }
    const QString mountPoint = sys(QLatin1String("/mnt/") + slot);
    if (!mount) {
        if (!runForDrive(drive, {QStringLiteral("umount"), mountPoint}, __LINE__))
            return false;
    } else {
        QString options = readWrite ? QStringLiteral("rw") : QStringLiteral("ro");
        // With nolock file locks stay local, so the mount does not depend on a lock service.
        if (drive == kNfsDrive)
            options += QLatin1String(",nolock");
        // The mount point has to exist before mount runs, and -p makes an existing one no error.
        if (!runForDrive(drive, {QStringLiteral("mkdir"), QStringLiteral("-p"), mountPoint}, __LINE__)
            || !runForDrive(drive,
                {QStringLiteral("mount"), QStringLiteral("-o"), options, devicePath(drive), mountPoint},
                __LINE__))
            return false;
    }
    // The pause follows an unmount too, before cleanupDrive() goes on to delete the disk.
    sleepMs(1000);
    return true;
}

// Power, scan and mount each depend on the step before; the LED is only an indicator, and its
// result is ignored. A failure returns at once and undoes nothing, so power and LED may still be
// on and the caller has to run cleanupDrive() if it wants them off.
bool startupDrive(int drive, bool readWrite)
{
    say("*** Starting up drive %d\n", drive);
    enableDriveLed(drive, true);
    if (!enableDrivePower(drive, true)) {
        say("*** ERROR: Failed to power on drive %d\n", drive);
        return false;
    }
    if (!scanForDevice(drive)) {
        say("*** ERROR: Drive %d failed to show up in scan\n", drive);
        return false;
    }
    if (!mountDrive(drive, true, readWrite)) {
        say("*** ERROR: Failed to mount drive %d\n", drive);
        return false;
    }
    say("*** Drive %d mounted\n", drive);
    return true;
}

// Takes the steps of startupDrive() back in reverse. The first failure stops the rest, so a drive
// that would not unmount is neither deleted nor switched off, and its LED stays lit.
bool cleanupDrive(int drive)
{
    if (!mountDrive(drive, false, false) || !removeDrive(drive) || !enableDrivePower(drive, false))
        return false;
    enableDriveLed(drive, false);
    return true;
}

namespace {

void runScript(const QString& path, const char* announcement)
{
    // The scripts are optional: a missing or non-executable one is skipped without a message.
    const QFileInfo script(path);
    if (!script.isFile() || !script.isExecutable())
        return;
    say("%s", announcement);
    run({path}); // its exit code does not count
}

// Bytes the entries take on a file system of `block`-byte blocks: whole blocks per file, one per
// directory or link.
quint64 updateSize(const QString& folder, const QStringList& entries, quint64 block)
{
    namespace fs = std::filesystem;
    // Rounds up to whole blocks: with 4096-byte blocks a file of 1 byte counts 4096, one of 4097
    // bytes counts 8192, and an empty one 0. The block size must not be 0.
    auto blocks = [block](const fs::directory_entry& entry) -> quint64 {
        std::error_code ec;
        // is_regular_file() follows links, so the second test is needed: cp -a copies a link as a
        // link, and without the test it would count with its target's size.
        if (entry.is_regular_file(ec) && !entry.is_symlink(ec))
            return (quint64(entry.file_size(ec)) + block - 1) / block * block;
        return block;
    };
    quint64 size = 0;
    for (const QString& name : entries) {
        const fs::directory_entry top(
            fs::path(QFile::encodeName(folder + QLatin1Char('/') + name).toStdString()));
        // The entry itself is added here because the iterator below starts with a directory's
        // contents.
        size += blocks(top);
        std::error_code ec;
        if (top.is_directory(ec) && !top.is_symlink(ec))
            for (fs::recursive_directory_iterator it(top.path(), ec), end; !ec && it != end; it.increment(ec))
                size += blocks(*it);
    }
    return size;
}

// Copies the update folder's entries onto the root; true when at least one was copied and none failed.
bool copyUpdate(int drive, const QString& base)
{
    const QString folder = base + QLatin1String("/sysrefresh");
    if (!QFileInfo(folder).isDir()) {
        say("*** Drive %d doesn't have an sysrefresh folder\n", drive);
        return false;
    }
    say("*** Updating rootfs from drive %d...\n", drive);
    // Runs before the free space is read, so room that the script makes on the root is counted.
    runScript(base + QLatin1String("/presysrefresh"), "*** Running the pre sysrefresh script...\n");

    // Name order, as the drive's HFS+ catalogue lists them, whatever file system the source is on.
    const QStringList entries = QDir(folder).entryList(
        QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    const QString root = sys(QStringLiteral("/"));

    // A copy that runs out of room would leave the root half updated: refuse before the first one.
    struct statvfs fs
    {
    };
    if (::statvfs(QFile::encodeName(root).constData(), &fs) != 0) {
        SR_ERROR("Cannot read the free space of %s\n", qPrintable(root));
        return false;
    }
    // updateSize() divides by this value, so a file system that reports 0 gets a usable one.
    const quint64 block = fs.f_frsize ? fs.f_frsize : 4096;
    // f_bavail leaves out the blocks reserved for the superuser, so the check is stricter than one
    // on all free blocks.
    const quint64 available = quint64(fs.f_bavail) * block;
    // Files about to be replaced are not deducted: a 10 MB file that overwrites another of 10 MB
    // still asks for 10 MB free.
    const quint64 needed = updateSize(folder, entries, block);
    if (needed > available) {
        SR_ERROR("The update needs %llu bytes, %s has %llu free: nothing copied\n",
            (unsigned long long)needed, qPrintable(root), (unsigned long long)available);
        return false;
    }

    // Stays false for an empty folder, so a drive with nothing to copy does not count as an update
    // and sysrefreshMain() goes on to the next one.
    bool result = false;
    QStringList copied;
    for (const QString& entry : entries) {
        // Each entry is copied into the root under its own name, so a folder "etc" merges into the
        // existing /etc; -a keeps modes, times and links.
        const QStringList argv {
            QStringLiteral("cp"), QStringLiteral("-a"), folder + QLatin1Char('/') + entry, root};
        const int code = run(argv);
        if (code != 0) {
            SR_ERROR("'%s' failed with %d\n", qPrintable(argv.join(QLatin1Char(' '))), code);
            QStringList quoted;
            for (const QString& name : copied)
                quoted << QLatin1Char('\'') + name + QLatin1Char('\'');
            say("*** Copied before the failure: %s\n",
                copied.isEmpty() ? "nothing" : qPrintable(quoted.join(QLatin1String(", "))));
            // Earlier entries have set this to true, but a partial copy is not an update.
            result = false;
            break;
        }
        copied << entry;
        result = true;
    }
    // Reached after a failed copy as well, since the loop is left by break; the returns above, for
    // a missing folder or too little space, skip it.
    runScript(base + QLatin1String("/postsysrefresh"), "*** Running the post sysrefresh script...\n");
    return result;
}

} // namespace

bool updateFromDrive(int drive)
{
    const QString slot = slotName(drive);
    if (slot.isEmpty()) {
        SR_ERROR("Drive %d, slot name is empty\n", drive);
        return false;
    }
    // Mounted read-only, as the source is only read. A failed start still needs the cleanup,
    // because startupDrive() may have left the power on.
    if (!startupDrive(drive, false)) {
        cleanupDrive(drive);
        return false;
    }
    const bool result = copyUpdate(drive, sys(QLatin1String("/mnt/") + slot));
    // Its result is dropped: once the files are copied, a drive that fails to unmount does not
    // turn the update into a failure.
    cleanupDrive(drive);
    return result;
}

void usage()
{
    static const char* const kLines[] = {
        "Usage: sysrefresh [options]",
        "Options:",
        " -m <drive number>  Start Drive",
        " -u <drive number>  Stop Drive",
        " -n <nfs param>     Use NFS instead of local drive",
        " -f                 Force update (even if NFS)",
        "",
        "NFS parameter is eth:serverip:nfspath",
        "Exit status: 0 updated or no update wanted, 1 bad option or -m/-u failed, 2 update failed",
    };
    for (const char* line : kLines)
        say("%s\n", line);
}

// Overwrites the three globals even when it returns false, so callers must go by the result.
// "eth0:server:/export" passes; missing fields come out empty and are refused, and anything after
// a third colon is ignored.
bool parseNFS(const QString& parameter)
{
    const QStringList fields = parameter.split(QLatin1Char(':'));
    ethdev = fields.value(0);
    ipaddr = fields.value(1);
    nfspath = fields.value(2);
    // Each reaches udhcpc or mount as an argument: nothing that could read as an option.
    return isInterfaceName(ethdev) && isServerName(ipaddr) && nfspath.startsWith(QLatin1Char('/'));
}

Seams realSeams()
{
    Seams seams;
    seams.run = [](const QStringList& argv) {
        // The child writes to the same standard output, so buffered text is flushed first to keep
        // the lines in order.
        std::fflush(stdout);
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(argv.value(0), argv.mid(1));
        if (!process.waitForStarted(-1))
            return -2;
        // -1 means no time limit; a large copy can outlast the 30 seconds QProcess waits by
        // default.
        process.waitForFinished(-1);
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };
    seams.sleep
        = [](int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); };
    seams.out = [](const QByteArray& text) {
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        std::fflush(stdout);
    };
    seams.err = [](const QByteArray& text) { std::fwrite(text.constData(), 1, size_t(text.size()), stderr); };
    return seams;
}

// Handed out by reference, so commands, pauses and output can be replaced by assigning to it; the
// real ones are set up on the first call.
Seams& seams()
{
    static Seams current = realSeams();
    return current;
}

namespace {

// A drive number: the whole text a decimal number.
bool parseDrive(const char* text, int* drive)
{
    // Checks the form only. A number such as 7 passes here and is refused later by
    // enableDrivePower().
    bool ok = false;
    *drive = QString::fromLocal8Bit(text).toInt(&ok, 10);
    return ok;
}

} // namespace

int sysrefreshMain(int argc, char** argv)
{
    // These outlive a call, so a second run in the same process would otherwise start with the
    // first one's parameter.
    ethdev.clear();
    ipaddr.clear();
    nfspath.clear();
    bool force = false;
    bool useNFS = false;

    // "--help" is the usual way to ask; "-h" keeps the status the platform's scripts know.
    for (int i = 1; i < argc; ++i) {
        // Searched for over the whole line before any option acts, so "-m 0 --help" prints the
        // usage and starts no drive.
        if (std::strcmp(argv[i], "--help") == 0) {
            usage();
            return kExitDone;
        }
    }
    opterr = 0; // unknown options get our own message
    optind = 0; // a fresh scan, also on a second run in one process
    for (int option; (option = ::getopt(argc, argv, "fhm:u:n:")) != -1;) {
        switch (option) {
        case 'f':
            force = true;
            break;
        case 'm':
        case 'u': {
            int drive = 0;
            if (!parseDrive(optarg, &drive)) {
                say("Drive number '%s' is not a number\n", optarg);
                usage();
                return kExitRefused;
            }
            // Acts at once and ends the run, so later options are not read. -m mounts read-write,
            // unlike an update, and leaves the drive up.
            const bool done = option == 'm' ? startupDrive(drive, true) : cleanupDrive(drive);
            return done ? kExitDone : kExitRefused;
        }
        case 'n':
            if (!parseNFS(QString::fromLocal8Bit(optarg))) {
                say("Failed to parse NFS parameters\n");
                return kExitRefused;
            }
            useNFS = true;
            break;
        case 'h':
            usage();
            return kExitRefused;
        default:
            say("Unknown option '%c'\n", optopt);
            usage();
            return kExitRefused;
        }
    }

    // Without -f the kernel argument decides: if it is absent nothing is updated, and its value
    // replaces whatever -n set. With -f neither the argument nor the type of the root is looked
    // at, and -n alone chooses the source.
    if (!force) {
        QString value;
        if (!readKernelCmdLine(QStringLiteral("sysrefresh"), &value)) {
            say("*** No 'sysrefresh' in kernel args, Not updating rootfs\n");
            return kExitDone;
        }
        // An empty value selects the local drives without a message; only text that does not parse
        // is reported.
        useNFS = parseNFS(value);
        if (!useNFS && !value.isEmpty())
            say("*** Failed to parse NFS parameters '%s': updating from the local drives\n",
                qPrintable(value));
        if (isRootNFS()) {
            say("*** Root filesystem is NFS.  Not updating rootfs\n");
            return kExitDone;
        }
    }

    bool updated = false;
    if (useNFS) {
        say("*** sysrefresh using NFS at %s:%s:%s\n", qPrintable(ethdev), qPrintable(ipaddr),
            qPrintable(nfspath));
        // There is no fallback: when the export fails, the local drives are not tried.
        updated = updateFromDrive(kNfsDrive);
    } else {
        for (const int drive : {0, 1}) {
            // The presence test comes first so that an empty slot is not powered and waited for.
            // Drive 1 gets its turn only when drive 0 is absent or gave no update.
            if (isDriveAvailable(drive) && updateFromDrive(drive)) {
                updated = true;
                break;
            }
        }
    }
    say(updated ? "*** The rootfs has been updated\n" : "*** Failed to update rootfs\n");
    return updated ? kExitDone : kExitUpdateFailed;
}

} // namespace sysrefresh
