// sysrefresh run against a fake appliance root: the board's registers in the window file, a sysfs whose disks
// appear a few waits after a scan and go on a removal, and a command runner that records each argv and does
// its effect in the root (mount shows a prepared drive folder, cp really copies).
#include "sysrefresh.h"

#include "zel/hw/memwindow.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <vector>

namespace {

// Each row of kRuns becomes one gtest case: FakeUnit builds the root directory the row describes,
// puts its own functions in the seams and calls sysrefreshMain(), and the test compares what was
// run, printed and left behind with the row. The simulated hardware moves only in sleep(): the
// program writes a scan or delete file, and the waits that follow make a disk appear or vanish.
// Commands go through run() to perform(), which changes the same root, so later steps of the
// program see their effect. ZEL_SYSROOT and the seams belong to the process, so one FakeUnit may
// exist at a time.
constexpr unsigned kDriveBits = 0x6600; // power and LED bits of both drives in register 0x08
// None of these overlaps kDriveBits, so the test can split the register at the end: the drive part
// must equal the row's bits and the rest must still equal this value. A program that wrote the
// whole register instead of changing its own bits would fail there.
constexpr unsigned kOtherBits = 0x80010001u; // bits of register 0x08 that belong to other programs

// The values are single bits, so a row can combine them with |. The constructor tests them one by
// one with &.
enum Setup : unsigned {
    kPlain = 0,
    kNfsRoot = 1, // the root file system is mounted over NFS
    // The drive bits of register 0x08 stay off in this setup. StartDriveAlreadyMounted therefore
    // expects bits 0x4400 but seen 0: the program sets the bits, and no wait runs that could
    // notice them.
    kMounted0 = 2, // the disk in slot 0 is up and mounted at /mnt/S1
    kHost10 = 4, // a disk on SCSI host 10 is present from the start
    kNoWindow = 8, // no FPGA window file
};

struct Code
{
    // Compared with the recorded form of the command, in which the root reads <root>. "mount"
    // covers "mount -o ro ..." but not "umount ...", which does not begin with it.
    const char* command; // the commands that begin with this text ...
    int code; // ... end with this code and have no effect
};

// One scenario with its expected result. Rows use designated initialisers, which must follow the
// order of the fields here, and an omitted field keeps its default. An omitted commands, bits or
// seen is still checked, as empty or 0.
struct UnitRun
{
    // Becomes part of the test's name, so gtest needs it unique and made of letters, digits and
    // underscores.
    const char* name;
    const char* cmdline = "console=ttyS0";
    std::vector<const char*> args = {};
    // The rows use 0x3 for drive 0, 0xC for drive 1 and 0xF for both.
    // StartDriveReadWriteAndLeaveItMounted leaves it at 0 and still expects the drive to start.
    unsigned present = 0; // register 0x14
    // Files of a disk's partition 2, "|"-separated: "dir/" a folder, "name*" executable, "name!" bigger than
    // the free space of the root; every file holds the disk's label (S1, S2, NFS). nullptr: no disk in the
    // slot.
    const char* drive0 = nullptr;
    const char* drive1 = nullptr;
    const char* nfs = nullptr;
    unsigned setup = kPlain;
    std::vector<Code> codes = {};
    // Expected:
    int status = 0;
    unsigned bits = 0; // drive bits of register 0x08 at the end
    // Collected in sleep() only, so a bit switched on and off between two waits leaves no trace.
    // When both drives are tried in turn it is 0x4400 | 0x2200 = 0x6600, although bits ends at 0.
    unsigned seen = 0; // drive bits found on at any wait
    // The complete list in order, with the root written as <root>; a command too many fails the
    // test just as a missing one does.
    std::vector<const char*> commands = {};
    std::vector<const char*> lines = {}; // printed in this order, other lines between
    std::vector<const char*> files
        = {}; // "/path" exists, "/path=S1" holds that label, "!/path" does not exist
    int slept = -1; // milliseconds of all waits; -1: not looked at
    // gtest finds this through the argument's type and shows the row's name in its messages;
    // without it the row would be printed as raw bytes.
    friend void PrintTo(const UnitRun& run, std::ostream* os) { *os << run.name; }
};

// A disk on a SCSI host, with the folder its partition 2 shows when mounted.
struct Disk
{
    QString name;
    int host;
    // Checked against register 0x08 when a scan is picked up. With 0, as for the disk on host 10,
    // no scan can bring the disk up, so the constructor calls appear() itself.
    unsigned power; // its slot's power bit
    // Empty when the slot holds no disk. Scans then lead to nothing, which is how
    // PresentDiskThatNeverShowsUp runs through its ten polls.
    QString folder;
    bool present = false;
    // Set to 3 and lowered within the same wait, so it goes 2, 1, 0 over three waits, counting the
    // one that found the scan, and the disk appears in the third.
    int countdown = 0; // waits until it appears after a scan
};

// The row is held by reference and the seams hold this object's address, so the row must outlive
// the object and the object must not be copied or moved while in use.
class FakeUnit
{
public:
    // The order matters: the root's files come first, then ZEL_SYSROOT, then the registers, which
    // are written through a MemWindow, then the disks. The seams are replaced last, after all
    // preparation.
    explicit FakeUnit(const UnitRun& row)
        : _row(row)
    {
        // mkdtemp() writes the chosen name over the X's, so this has to be a modifiable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/sysrefresh-test-XXXXXX";
        // gtest's ASSERT macros contain a return and do not compile in a constructor, so failures
        // here are recorded and construction goes on.
        if (!::mkdtemp(pattern))
            ADD_FAILURE() << "mkdtemp";
        // The root and the drives folder lie side by side under this directory, so a drive's files
        // cannot be reached under the root until mount() links them in.
        _top = QString::fromLocal8Bit(pattern);
        root = _top + "/root";
        // host10 exists in every run beside host1, whose name is a prefix of it, so a search for
        // host 1 has to compare whole names.
        for (const char* dir : {"/proc", "/dev", "/var/lock", "/etc", "/sys/block",
                 "/sys/class/scsi_host/host0", "/sys/class/scsi_host/host1", "/sys/class/scsi_host/host10"})
            QDir().mkpath(root + dir);
        for (const char* file : {"/sys/class/scsi_host/host0/scan", "/sys/class/scsi_host/host1/scan",
                 "/sys/class/scsi_host/host10/scan"})
            write(root + file, "");
        write(root + "/proc/cmdline", QByteArray(row.cmdline) + "\n");
        write(root + "/proc/mounts",
            row.setup & kNfsRoot ? "/dev/root / nfs rw,vers=3,addr=10.0.0.1 0 0\n"
                                 : "/dev/root / ext2 rw 0 0\nproc /proc proc rw 0 0\n");
        // The platform's own DHCP client, with the very command line sysrefresh would give its own.
        QDir().mkpath(root + "/proc/100");
        // The length is given because NUL bytes separate the arguments: 6 + 1 + 4 + 1 = 12. Built
        // from the literal alone, the array would end after "udhcpc".
        write(root + "/proc/100/cmdline", QByteArray("udhcpc\0eth0\0", 12));
        qputenv("ZEL_SYSROOT", root.toLocal8Bit());

        if (!(row.setup & kNoWindow)) {
            // The file reaches to the end of the register window, so a window opened at
            // kFpgaWindowBase lies within it. resize() sets the length without writing all the
            // bytes before the window.
            QFile mem(root + "/dev/mem");
            if (!mem.open(QIODevice::WriteOnly)
                || !mem.resize(zel::hw::kFpgaWindowBase + zel::hw::kFpgaWindowSize))
                ADD_FAILURE() << "window file";
            zel::hw::MemWindow window(zel::hw::kFpgaWindowBase, zel::hw::kFpgaWindowSize);
            // The drive bits start at 0, so any that are found on later were set by the program.
            window.write32(0x08, kOtherBits);
            window.write32(0x14, row.present);
        }

        // Slot 0 must stay the first entry, because kMounted0 takes _disks[0]. Power bit 0x400
        // belongs to slot 0 and 0x200 to slot 1.
        _disks.push_back({"sda", 0, 0x400, makeDrive("S1", row.drive0)});
        _disks.push_back({"sdb", 1, 0x200, makeDrive("S2", row.drive1)});
        _nfs = makeDrive("NFS", row.nfs);
        // This disk carries an update of its own with the label host10. Were it taken for the disk
        // in slot 1, /etc/motd would hold host10 where the row expects S2.
        if (row.setup & kHost10) {
            _disks.push_back({"sdc", 10, 0, makeDrive("host10", "sysrefresh/etc/motd")});
            appear(_disks.back());
        }
        // Calls perform() and not run(), so this mount is neither recorded in commands nor stopped
        // by the row's codes. The folder is made first because mount() fails when it cannot remove
        // one.
        if (row.setup & kMounted0) {
            appear(_disks[0]);
            const QStringList mount {"mount", "-o", "rw", root + "/dev/sda2", root + "/mnt/S1"};
            QDir().mkpath(root + "/mnt/S1");
            perform(mount);
        }

        _saved = sysrefresh::seams();
        // Both output streams go into one buffer, so a row can check the order of lines across
        // them. The functions hold this object's address, so the destructor must put the saved
        // ones back.
        sysrefresh::seams() = {[this](const QStringList& argv) { return run(argv); },
            [this](int milliseconds) { sleep(milliseconds); },
            [this](const QByteArray& text) { _printed += text; },
            [this](const QByteArray& text) { _printed += text; }};
    }

    ~FakeUnit()
    {
        sysrefresh::seams() = _saved;
        qunsetenv("ZEL_SYSROOT");
        QDir(_top).removeRecursively();
    }

    int start()
    {
        // sysrefreshMain() takes char**, so the arguments are copied into writable strings, with
        // the program's name in front as in a real call.
        std::vector<QByteArray> storage {"sysrefresh"};
        for (const char* arg : _row.args)
            storage.emplace_back(arg);
        std::vector<char*> argv;
        for (QByteArray& arg : storage)
            argv.push_back(arg.data());
        // C programs may rely on argv[argc] being null. It is not counted: {"-m", "0"} gives four
        // pointers and an argc of 3.
        argv.push_back(nullptr);
        return sysrefresh::sysrefreshMain(int(argv.size() - 1), argv.data());
    }

    unsigned driveRegister() const
    {
        // The window begins at register 0x08 itself, so the offset read is 0. It is opened anew on
        // each call.
        zel::hw::MemWindow window(zel::hw::kFpgaWindowBase + 0x08, 4, true);
        return window.read32(0);
    }

    QStringList lines() const { return QString::fromLocal8Bit(_printed).split('\n'); }

    QString root;
    QStringList commands;
    int slept = 0;
    unsigned seen = 0;

private:
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            ADD_FAILURE() << "cannot write " << path.toStdString();
    }

    static QByteArray read(const QString& path)
    {
        // A file that cannot be opened reads as empty, so it never equals a request such as "1\n".
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Returns the folder that plays the disk's partition 2, or an empty string for a null spec,
    // which sleep() and mount() take as nothing there.
    QString makeDrive(const QString& label, const char* spec)
    {
        if (!spec)
            return {};
        const QString folder = _top + "/drives/" + label;
        QDir().mkpath(folder);
        for (QString entry : QString::fromUtf8(spec).split('|', Qt::SkipEmptyParts)) {
            if (entry.endsWith('/')) {
                QDir().mkpath(folder + '/' + entry);
                continue;
            }
            // The mark is noted first and then cut off, so "presysrefresh*" makes an executable
            // file named presysrefresh. An entry carries at most one mark.
            const bool executable = entry.endsWith('*');
            const bool huge = entry.endsWith('!');
            if (executable || huge)
                entry.chop(1);
            const QString path = folder + '/' + entry;
            QDir().mkpath(QFileInfo(path).path());
            // With the label as content, a row can tell which drive a copied file came from, as in
            // "/etc/motd=S2".
            write(path, label.toUtf8() + "\n");
            if (executable)
                QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
            if (huge) {
                // The word struct is needed because the function of the same name hides the type.
                struct statvfs fs
                {
                };
                ::statvfs(_top.toLocal8Bit().constData(), &fs);
                // With 1000 available blocks of 4096 bytes the size becomes 4096000 + 1073741824 =
                // 1077837824. No data is written, so the file can be larger than what is free, and
                // the 1 GiB margin covers space that is freed before the program measures.
                QFile(path).resize(qint64(fs.f_bavail) * qint64(fs.f_frsize) + (qint64(1) << 30));
            }
        }
        return folder;
    }

    QString devicePath(const Disk& disk) const { return root + "/dev/" + disk.name + "2"; }
    QString deviceDir(const Disk& disk) const
    {
        // arg() replaces every %1 at once: host 10 gives
        // /sys/devices/platform/sata/host10/target10:0:0/10:0:0:0.
        return QString("/sys/devices/platform/sata/host%1/target%1:0:0/%1:0:0:0").arg(disk.host);
    }

    // Nothing is made in /dev, because mount() compares device names only. The delete file starts
    // empty, so the wait that brings a disk up does not remove it again.
    void appear(Disk& disk)
    {
        QDir().mkpath(root + deviceDir(disk));
        write(root + deviceDir(disk) + "/delete", "");
        QDir().mkpath(root + "/sys/block/" + disk.name);
        // The link is relative to /sys/block/<name>: three steps up lead to the fake root, and
        // deviceDir() continues from there with /sys/devices. An absolute target would leave the
        // fake root.
        QFile::link("../../.." + deviceDir(disk), root + "/sys/block/" + disk.name + "/device");
        disk.present = true;
    }

    // The folder with the drive's files stays, so a later scan can bring the disk back.
    void vanish(Disk& disk)
    {
        QDir(root + "/sys/block/" + disk.name).removeRecursively();
        QDir(root + deviceDir(disk)).removeRecursively();
        disk.present = false;
    }

    // One wait: the sysfs moves on.
    void sleep(int milliseconds)
    {
        // No time really passes; the request is only added up.
        slept += milliseconds;
        const unsigned control = driveRegister();
        seen |= control & kDriveBits;
        // Within one wait a disk first takes up a scan, then counts down, then answers a removal.
        // Nothing changes between waits, so a program that polled without sleeping would never see
        // a disk come or go.
        for (Disk& disk : _disks) {
            const QString scan = root + QString("/sys/class/scsi_host/host%1/scan").arg(disk.host);
            if (!disk.present && read(scan) == "0 0 0\n") {
                // The request is used up even when the slot is empty or has no power. A scan asked
                // for before the power bit is set is therefore lost once a wait has passed, and
                // has to be asked for again.
                write(scan, "");
                if (!disk.folder.isEmpty() && (control & disk.power))
                    disk.countdown = 3;
            }
            if (disk.countdown > 0 && --disk.countdown == 0)
                appear(disk);
            // The disk goes in the first wait after the request. StopDriveWaitsTheRemovalOut still
            // expects every poll: 1000 ms after the unmount and ten times 1000 ms make 11000.
            if (disk.present && read(root + deviceDir(disk) + "/delete") == "1\n")
                vanish(disk);
        }
    }

    // A command is recorded before its result is decided, so one that fails through a row's code
    // is in the list too. The first code that matches wins, and perform() is then skipped, which
    // leaves the root unchanged.
    int run(const QStringList& argv)
    {
        QString shown = argv.join(' ');
        // The temporary root has another name in each run, so rows can only name it by this
        // placeholder.
        shown.replace(root, "<root>");
        commands << shown;
        for (const Code& code : _row.codes)
            if (shown.startsWith(QString::fromUtf8(code.command)))
                return code.code;
        return perform(argv);
    }

    // Picks the effect by the program's name and reads arguments at fixed places: in "mount -o ro
    // DEVICE POINT" the device is argument 3 and the mount point argument 4. Another order of
    // options would need a change here.
    int perform(const QStringList& argv)
    {
        const QString& program = argv[0];
        if (program == "mkdir")
            return QDir().mkpath(argv.last()) ? 0 : 1;
        // execute() takes a list and uses no shell, so "a b" stays one name. Its -1 for a crash
        // and -2 for a failed start are the values Seams::run promises.
        if (program == "cp")
            return QProcess::execute("cp", argv.mid(1));
        if (program == "mount")
            return mount(argv.value(3), argv.value(4));
        if (program == "umount")
            return umount(argv.value(1));
        if (program == "udhcpc") {
            QDir().mkpath(root + "/proc/4242");
            // For eth0 this gives the same 12 bytes as process 100 has, so the two clients differ
            // only in their process number. The program must end 4242 and leave 100 running.
            write(root + "/proc/4242/cmdline", QByteArray("udhcpc\0", 7) + argv.value(1).toUtf8() + '\0');
            return 0;
        }
        if (program == "kill")
            return QDir(root + "/proc/" + argv.value(1)).removeRecursively() ? 0 : 1;
        return 0; // the update's own scripts
    }

    int mount(const QString& device, const QString& mountPoint)
    {
        QString folder = device.contains(':') ? _nfs : QString();
        for (const Disk& disk : _disks)
            if (disk.present && device == devicePath(disk))
                folder = disk.folder;
        // Fails when there is nothing to show or the mount point already has content. rmdir()
        // comes last, so the folder is only removed once the link can take its place. 32 is
        // mount's own status for a failed mount.
        if (folder.isEmpty() || !QDir(mountPoint).isEmpty() || !QDir().rmdir(mountPoint))
            return 32;
        QFile::link(folder, mountPoint);
        QFile mounts(root + "/proc/mounts");
        mounts.open(QIODevice::Append);
        mounts.write((device + ' ' + mountPoint + " auto ro 0 0\n").toUtf8());
        return 0;
    }

    int umount(const QString& mountPoint)
    {
        QStringList lines = QString::fromUtf8(read(root + "/proc/mounts")).split('\n', Qt::SkipEmptyParts);
        const qsizetype before = lines.size();
        // The second field of a line is the mount point. If no line goes, nothing was mounted
        // there and the call fails below with nothing changed.
        lines.removeIf([&](const QString& line) { return line.split(' ').value(1) == mountPoint; });
        if (lines.size() == before)
            return 32;
        write(root + "/proc/mounts", (lines.join('\n') + '\n').toUtf8());
        // Removes the link and not the drive folder behind it; an empty folder then takes its
        // place, ready for another mount.
        QFile::remove(mountPoint);
        QDir().mkpath(mountPoint);
        return 0;
    }

    const UnitRun& _row;
    QString _top;
    std::vector<Disk> _disks;
    QString _nfs;
    QByteArray _printed;
    sysrefresh::Seams _saved;
};

// Has no members because each case builds its FakeUnit in the test body; it only carries the
// parameter type.
class SysrefreshRun : public testing::TestWithParam<UnitRun>
{
};

TEST_P(SysrefreshRun, DoesWhatTheRowSays)
{
    const UnitRun& row = GetParam();
    FakeUnit unit(row);
    const int status = unit.start();
    // Printed lines contain the real root, unlike the recorded commands, so the expected text is
    // converted here.
    auto withRoot = [&](const char* text) { return QString::fromUtf8(text).replace("<root>", unit.root); };

    EXPECT_EQ(status, row.status);

    QStringList commands;
    for (const char* command : row.commands)
        commands << command;
    // Joined with line breaks so that gtest can show a difference by lines.
    EXPECT_EQ(unit.commands.join('\n').toStdString(), commands.join('\n').toStdString());

    const QStringList printed = unit.lines();
    qsizetype at = 0;
    for (const char* line : row.lines) {
        const QString wanted = withRoot(line);
        while (at < printed.size() && !printed[at].contains(wanted))
            ++at;
        EXPECT_LT(at, printed.size())
            << "not printed (in this order): " << wanted.toStdString() << "\nprinted:\n"
            << printed.join('\n').toStdString();
        // Steps past the match, so one printed line cannot satisfy two expected ones. NoWindowFile
        // needs this, as it expects "Failed to open /dev/mem" twice.
        ++at;
    }

    if (!(row.setup & kNoWindow)) {
        const unsigned control = unit.driveRegister();
        EXPECT_EQ(control & kDriveBits, row.bits) << std::hex << control;
        EXPECT_EQ(control & ~kDriveBits, kOtherBits) << std::hex << control;
    }
    EXPECT_EQ(unit.seen, row.seen) << std::hex << unit.seen;

    for (const char* spec : row.files) {
        QString path = QString::fromUtf8(spec);
        if (path.startsWith('!')) {
            EXPECT_FALSE(QFileInfo::exists(unit.root + path.mid(1))) << spec;
            continue;
        }
        // "/etc/motd=S1" splits at the first '=' into the path /etc/motd and the label S1. Without
        // a '=' the label is empty and only existence is checked.
        const QString label = path.section('=', 1);
        path = path.section('=', 0, 0);
        QFile file(unit.root + path);
        EXPECT_TRUE(QFileInfo::exists(file.fileName())) << spec;
        if (!label.isEmpty() && file.open(QIODevice::ReadOnly)) {
            EXPECT_EQ(file.readAll().trimmed().toStdString(), label.toStdString()) << spec;
        }
    }
    if (row.slept >= 0) {
        EXPECT_EQ(unit.slept, row.slept);
    }
}

// etc is listed before bin while the expected copies run bin first, so the order cannot come from
// this list. The hidden file is there to be left out of the copy.
const char* const kUpdate
    = "sysrefresh/etc/motd|sysrefresh/.hidden|sysrefresh/bin/|presysrefresh*|postsysrefresh*";

// The commands of a drive's update, from mount to unmount.
#define S1_UP "mkdir -p <root>/mnt/S1", "mount -o ro <root>/dev/sda2 <root>/mnt/S1"
#define S1_DOWN "umount <root>/mnt/S1"
// These macros expand to comma-separated strings that go straight into the braces of a row's
// commands.
#define S1_UPDATE                                                                                            \
    S1_UP, "<root>/mnt/S1/presysrefresh", "cp -a <root>/mnt/S1/sysrefresh/bin <root>/",                      \
        "cp -a <root>/mnt/S1/sysrefresh/etc <root>/", "<root>/mnt/S1/postsysrefresh", S1_DOWN
#define S2_UP "mkdir -p <root>/mnt/S2", "mount -o ro <root>/dev/sdb2 <root>/mnt/S2"
#define NFS_UP "mkdir -p <root>/mnt/NFS", "mount -o ro,nolock 10.0.0.1:/export/root <root>/mnt/NFS"

// clang-format off
const UnitRun kRuns[] = {
    {.name = "NoKernelWordDoesNothing", .present = 0x3, .drive0 = kUpdate,
     .lines = {"*** No 'sysrefresh' in kernel args, Not updating rootfs"}, .files = {"!/etc/motd"}, .slept = 0},
    {.name = "KernelWordAloneUpdatesFromTheLocalDrive", .cmdline = "console=ttyS0 sysrefresh quiet", .present = 0x3,
     .drive0 = kUpdate, .bits = 0, .seen = 0x4400, .commands = {S1_UPDATE},
     .lines = {"*** Starting up drive 0", "*** Waiting for drive 0 to show up (Try 0 of 10)...",
               "*** Waiting for drive 0 to show up (Try 2 of 10)...", "*** Drive 0 mounted",
               "*** Updating rootfs from drive 0...", "*** Running the pre sysrefresh script...",
               "*** Running the post sysrefresh script...", "*** Waiting for drive 0 remove (Try 0 of 10)...",
               "*** Waiting for drive 0 remove (Try 9 of 10)...", "*** The rootfs has been updated"},
     .files = {"/etc/motd=S1", "/bin", "!/.hidden", "!/presysrefresh", "!/sys/block/sda"},
     // power-on 1 s, three polls and 100 ms, mount 1 s, unmount 1 s, removal 10 s
     .slept = 16100},
    {.name = "KernelWordWithExportUpdatesOverNfs", .cmdline = "sysrefresh=eth0:10.0.0.1:/export/root",
     .present = 0x3, .drive0 = kUpdate, .nfs = "sysrefresh/etc/motd",
     .commands = {"udhcpc eth0", NFS_UP, "cp -a <root>/mnt/NFS/sysrefresh/etc <root>/", "umount <root>/mnt/NFS",
                  "kill 4242"},
     .lines = {"*** sysrefresh using NFS at eth0:10.0.0.1:/export/root", "*** Getting DHCP address for eth0",
               "*** The rootfs has been updated"},
     .files = {"/etc/motd=NFS", "/proc/100/cmdline", "!/proc/4242"}, .slept = 2000},
    {.name = "NfsExportFromTheOptionWhenForced", .args = {"-f", "-n", "eth1:fileserver.local:/srv/update"},
     .nfs = "sysrefresh/etc/motd", .codes = {{"udhcpc", 1}},
     // the interface may have its address already: the mount is tried anyway
     .commands = {"udhcpc eth1", "mkdir -p <root>/mnt/NFS",
                  "mount -o ro,nolock fileserver.local:/srv/update <root>/mnt/NFS",
                  "cp -a <root>/mnt/NFS/sysrefresh/etc <root>/", "umount <root>/mnt/NFS"},
     .lines = {"*** ERROR: Failed to get DHCP address", "*** The rootfs has been updated"},
     .files = {"/etc/motd=NFS", "/proc/100/cmdline"}},
    {.name = "NfsRootStopsTheUpdate", .cmdline = "sysrefresh", .present = 0x3, .drive0 = kUpdate, .setup = kNfsRoot,
     .lines = {"*** Root filesystem is NFS.  Not updating rootfs"}, .files = {"!/etc/motd"}},
    {.name = "ForceUpdatesOnAnNfsRoot", .args = {"-f"}, .present = 0x3, .drive0 = kUpdate, .setup = kNfsRoot,
     .seen = 0x4400, .commands = {S1_UPDATE}, .lines = {"*** The rootfs has been updated"},
     .files = {"/etc/motd=S1"}},
    {.name = "Drive0WithoutFolderSoDrive1IsTried", .cmdline = "sysrefresh", .present = 0xF,
     .drive0 = "other/motd", .drive1 = kUpdate, .seen = 0x6600,
     .commands = {S1_UP, S1_DOWN, S2_UP, "<root>/mnt/S2/presysrefresh",
                  "cp -a <root>/mnt/S2/sysrefresh/bin <root>/", "cp -a <root>/mnt/S2/sysrefresh/etc <root>/",
                  "<root>/mnt/S2/postsysrefresh", "umount <root>/mnt/S2"},
     .lines = {"*** Drive 0 doesn't have an sysrefresh folder", "*** Waiting for drive 0 remove (Try 9 of 10)",
               "*** Updating rootfs from drive 1...", "*** The rootfs has been updated"},
     .files = {"/etc/motd=S2"}},
    {.name = "Drive0SucceedsSoDrive1IsNeverPowered", .cmdline = "sysrefresh", .present = 0xF, .drive0 = kUpdate,
     .drive1 = kUpdate, .seen = 0x4400, .commands = {S1_UPDATE}, .files = {"/etc/motd=S1"}},
    {.name = "EmptyFolderFailsAfterBothScripts", .cmdline = "sysrefresh", .present = 0x3,
     .drive0 = "sysrefresh/|sysrefresh/.profile|presysrefresh*|postsysrefresh*", .status = 2, .seen = 0x4400,
     .commands = {S1_UP, "<root>/mnt/S1/presysrefresh", "<root>/mnt/S1/postsysrefresh", S1_DOWN},
     .lines = {"*** Running the pre sysrefresh script...", "*** Running the post sysrefresh script...",
               "*** Failed to update rootfs"},
     .files = {"!/.profile"}},
    {.name = "OddNamesAreOneArgumentEach", .cmdline = "sysrefresh", .present = 0x3,
     .drive0 = "sysrefresh/-rf|sysrefresh/a b|sysrefresh/it's \"q\"|postsysrefresh", .seen = 0x4400,
     // postsysrefresh is not executable: not run
     .commands = {S1_UP, "cp -a <root>/mnt/S1/sysrefresh/-rf <root>/", "cp -a <root>/mnt/S1/sysrefresh/a b <root>/",
                  "cp -a <root>/mnt/S1/sysrefresh/it's \"q\" <root>/", S1_DOWN},
     .files = {"/-rf=S1", "/a b=S1", "/it's \"q\"=S1"}},
    {.name = "FailedCopySaysWhatWasCopied", .cmdline = "sysrefresh", .present = 0x3,
     .drive0 = "sysrefresh/etc/motd|sysrefresh/usr/lib/x|postsysrefresh*",
     .codes = {{"cp -a <root>/mnt/S1/sysrefresh/usr", 1}}, .status = 2, .seen = 0x4400,
     .commands = {S1_UP, "cp -a <root>/mnt/S1/sysrefresh/etc <root>/", "cp -a <root>/mnt/S1/sysrefresh/usr <root>/",
                  "<root>/mnt/S1/postsysrefresh", S1_DOWN},
     .lines = {"'cp -a <root>/mnt/S1/sysrefresh/usr <root>/' failed with 1", "*** Copied before the failure: 'etc'",
               "*** Running the post sysrefresh script...", "*** Failed to update rootfs"},
     .files = {"/etc/motd=S1", "!/usr"}},
    {.name = "UpdateLargerThanTheFreeSpaceCopiesNothing", .cmdline = "sysrefresh", .present = 0x3,
     .drive0 = "sysrefresh/etc/motd|sysrefresh/usr/huge!|presysrefresh*|postsysrefresh*", .status = 2, .seen = 0x4400,
     .commands = {S1_UP, "<root>/mnt/S1/presysrefresh", S1_DOWN},
     .lines = {"*** Running the pre sysrefresh script...", "nothing copied", "*** Failed to update rootfs"},
     .files = {"!/etc/motd", "!/usr"}},
    {.name = "FailedMountStillBringsTheDriveDown", .cmdline = "sysrefresh", .present = 0x3, .drive0 = kUpdate,
     .codes = {{"mount", 32}}, .status = 2, .seen = 0x4400, .commands = {S1_UP},
     .lines = {"*** ERROR: Drive 0, 'mount -o ro <root>/dev/sda2 <root>/mnt/S1' failed with 32",
               "*** ERROR: Failed to mount drive 0", "*** Waiting for drive 0 remove (Try 9 of 10)...",
               "*** Failed to update rootfs"},
     .files = {"!/sys/block/sda"}},
    {.name = "PresentDiskThatNeverShowsUp", .cmdline = "sysrefresh", .present = 0x3, .status = 2, .seen = 0x4400,
     .lines = {"*** Waiting for drive 0 to show up (Try 9 of 10)...", "Drive 0 never showed up",
               "*** ERROR: Drive 0 failed to show up in scan", "Drive 0, device path is empty",
               "*** Failed to update rootfs"},
     .slept = 11000},
    {.name = "NoDrivePresent", .cmdline = "sysrefresh", .drive0 = kUpdate, .status = 2,
     .lines = {"*** Failed to update rootfs"}, .slept = 0},
    {.name = "NoWindowFile", .cmdline = "sysrefresh", .present = 0x3, .drive0 = kUpdate, .setup = kNoWindow,
     .status = 2, .lines = {"Failed to open /dev/mem", "Drive 0: Read failed", "Failed to open /dev/mem",
                            "Drive 1: Read failed", "*** Failed to update rootfs"}},
    {.name = "UnusableKernelValueMeansTheLocalDrives", .cmdline = "sysrefresh=eth0:-oremount:/x", .present = 0x3,
     .drive0 = kUpdate, .seen = 0x4400, .commands = {S1_UPDATE},
     .lines = {"*** Failed to parse NFS parameters 'eth0:-oremount:/x'", "*** The rootfs has been updated"}},
    {.name = "Host1IsNotFoundInHost10", .cmdline = "sysrefresh", .present = 0xC, .drive1 = kUpdate,
     .setup = kHost10, .seen = 0x2200,
     .commands = {S2_UP, "<root>/mnt/S2/presysrefresh", "cp -a <root>/mnt/S2/sysrefresh/bin <root>/",
                  "cp -a <root>/mnt/S2/sysrefresh/etc <root>/", "<root>/mnt/S2/postsysrefresh", "umount <root>/mnt/S2"},
     .files = {"/etc/motd=S2", "/sys/block/sdc"}},
    {.name = "StartDriveReadWriteAndLeaveItMounted", .args = {"-m", "0"}, .drive0 = kUpdate, .bits = 0x4400,
     .seen = 0x4400, .commands = {"mkdir -p <root>/mnt/S1", "mount -o rw <root>/dev/sda2 <root>/mnt/S1"},
     .lines = {"*** Starting up drive 0", "*** Drive 0 mounted"},
     .files = {"/mnt/S1/sysrefresh/etc/motd=S1", "!/etc/motd"}, .slept = 5100},
    {.name = "StartDriveAlreadyMounted", .args = {"-m", "0"}, .drive0 = kUpdate, .setup = kMounted0, .bits = 0x4400,
     .lines = {"*** Drive 0 mounted"}, .files = {"/mnt/S1/sysrefresh/etc/motd"}, .slept = 0},
    {.name = "StopDriveWaitsTheRemovalOut", .args = {"-u", "0"}, .drive0 = kUpdate, .setup = kMounted0,
     .commands = {S1_DOWN},
     .lines = {"*** Waiting for drive 0 remove (Try 0 of 10)...", "*** Waiting for drive 0 remove (Try 9 of 10)..."},
     .files = {"!/mnt/S1/sysrefresh", "!/sys/block/sda"}, .slept = 11000},
    {.name = "StopDrive7", .args = {"-u", "7"}, .status = 1,
     .lines = {"Drive 7, device path is empty", "Invalid drive 7"}},
    {.name = "StartDrive7", .args = {"-m", "7"}, .status = 1,
     .lines = {"Invalid drive: 7", "Invalid drive 7", "*** ERROR: Failed to power on drive 7"}},
    {.name = "DriveNumberThatIsAWord", .args = {"-m", "foo"}, .drive0 = kUpdate, .status = 1,
     .lines = {"Drive number 'foo' is not a number", "Usage: sysrefresh [options]"}},
    {.name = "UnknownOption", .args = {"-x"}, .status = 1,
     .lines = {"Unknown option 'x'", "Usage: sysrefresh [options]"}},
    {.name = "HelpIsUsage", .args = {"-h"}, .status = 1,
     .lines = {"Usage: sysrefresh [options]", "Options:", " -m <drive number>  Start Drive",
               " -u <drive number>  Stop Drive", " -n <nfs param>     Use NFS instead of local drive",
               " -f                 Force update (even if NFS)", "", "NFS parameter is eth:serverip:nfspath",
               "Exit status: 0 updated or no update wanted, 1 bad option or -m/-u failed, 2 update failed"}},
    {.name = "LongHelpIsUsageAndNoError", .args = {"--help"}, .status = 0,
     .lines = {"Usage: sysrefresh [options]", "NFS parameter is eth:serverip:nfspath"}},
    {.name = "NfsParameterWithTwoFields", .args = {"-f", "-n", "eth0:10.0.0.1"}, .status = 1,
     .lines = {"Failed to parse NFS parameters"}},
    {.name = "NfsInterfaceLikeAnOption", .args = {"-f", "-n", "-i:10.0.0.1:/x"}, .status = 1,
     .lines = {"Failed to parse NFS parameters"}},
    {.name = "NfsServerLikeAnOption", .args = {"-f", "-n", "eth0:-oremount:/x"}, .status = 1,
     .lines = {"Failed to parse NFS parameters"}},
    {.name = "NfsPathNotAbsolute", .args = {"-f", "-n", "eth0:10.0.0.1:export"}, .status = 1,
     .lines = {"Failed to parse NFS parameters"}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Runs, SysrefreshRun, testing::ValuesIn(kRuns),
    [](const testing::TestParamInfo<UnitRun>& info) { return std::string(info.param.name); });

} // namespace
