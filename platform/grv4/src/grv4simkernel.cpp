// The kernel driver's side of the board on a development machine: the bitfile tree, the driver_manager
// stand-in and the FPGA register window, all under ZEL_SYSROOT.
#include "grv4simboard.h"

#include "zel/hw/memwindow.h"
#include "zel/sysroot.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace grv4sim {

namespace {

// The window's physical address doubles as its byte offset in the simulated /dev/mem file, so
// register accesses add the register offset straight to it.
constexpr uint64_t kRegisterWindow = 0xD0000000u;
// One 4 KiB page; together with the base it sets the file's length, 0xD0001000 bytes.
constexpr uint64_t kWindowSize = 0x1000;

// kswap re-points "current"; a ".kswap_fail" file in the tree makes it fail with the status it holds, a
// ".kswap_hang" file makes it sleep that many seconds first.
constexpr const char* kDriverManager = R"SH(#!/bin/bash
# driver_manager stand-in of the simulated board: kswap <design> loads an FPGA design.
root="@ROOT@"
case "$1" in
kswap)
    name="$2"
    if [ -f "$root/.kswap_hang" ]; then sleep "$(cat "$root/.kswap_hang")"; fi
    if [ -f "$root/.kswap_fail" ]; then
        echo "kswap: failed to load $name"
        exit "$(cat "$root/.kswap_fail")"
    fi
    if [ -z "$name" ] || [ ! -d "$root/$name" ]; then
        echo "kswap: unknown design '$name'"
        exit 2
    fi
    echo "Unloading $(basename "$(readlink "$root/current")")"
    ln -sfn "$root/$name" "$root/current"
    echo "Loaded $name"
    exit 0
    ;;
*)
    echo "usage: driver_manager kswap <design>"
    exit 1
    ;;
esac
)SH";

// Yields false so that a caller can store its message and leave with a single return; a null
// `error` just drops the text.
bool fail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

// Builds the tree in the order its parts depend on: design directories, the "current" link, the
// kswap script, then the register file. It stops at the first reported failure and leaves what was
// made before it in place. Running it again rewrites the info files and the script.
bool Board::installKernelSide(const std::vector<std::string>& designs, const std::string& current, std::string* error)
{
    std::error_code ec;
    const fs::path root = zel::sysPath("/sys/grv4/bitfiles");
    fs::create_directories(root, ec);
    if (ec)
        return fail(error, "cannot create " + root.string());
    // Counts designs from 1 so that their info files differ: the third one gets version 4.3 and
    // size 1000003. The remainders keep the day, second and MD5 digits to one character.
    int n = 0;
    for (const std::string& design : designs) {
        ++n;
        // The name becomes one directory directly below the root, so a slash would place it
        // elsewhere and "current" would collide with the link made below.
        if (design.empty() || design.find('/') != std::string::npos || design == "current")
            return fail(error, "bad design name '" + design + "'");
        // A directory that could not be made shows up as a failed stream when the info file is
        // opened in it.
        fs::create_directories(root / design, ec);
        std::ofstream info(root / design / "info");
        info << "Codec: " << design << "\n"
             << "Design: " << design << "\n"
             << "Part Name: SIMFAB-150\n"
             << "Date: 2026-01-0" << (n % 9 + 1) << "\n"
             << "Time: 10:42:0" << (n % 10) << "\n"
             << "Version: 4." << n << "\n"
             << "Size: " << 1000000 + n << "\n"
             << "MD5: " << std::string(31, '0') << (n % 10) << "\n";
        if (!info)
            return fail(error, "cannot write the info file of " + design);
    }
    // Creating a symlink fails when the name is taken, so the old link goes first. With an empty
    // `current` the tree is left without a link.
    fs::remove(root / "current", ec);
    if (!current.empty()) {
        fs::create_directory_symlink(root / current, root / "current", ec);
        if (ec)
            return fail(error, "cannot link current to " + current);
    }

    const fs::path tool = zel::sysPath("/usr/local/bin/driver_manager");
    fs::create_directories(tool.parent_path(), ec);
    std::string script = kDriverManager;
    // The marker stands in the script's `root=` line and is 6 characters long. It must stay there:
    // without it find() returns npos and replace() throws.
    script.replace(script.find("@ROOT@"), 6, root.string());
    {
        // The inner scope closes the stream, so the script is completely written out before its
        // mode changes.
        std::ofstream out(tool, std::ios::trunc);
        out << script;
        if (!out)
            return fail(error, "cannot write " + tool.string());
    }
    // A stream creates files without execute permission, and the script has to be runnable as a
    // command.
    fs::permissions(tool, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec, ec);

    const fs::path mem = zel::sysPath("/dev/mem");
    fs::create_directories(mem.parent_path(), ec);
    // No O_TRUNC, so register values already in the file survive a second installation.
    const int fd = ::open(mem.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0)
        return fail(error, "cannot create " + mem.string());
    // Sparse: only the register window's page takes room.
    const bool sized = ::ftruncate(fd, static_cast<off_t>(kRegisterWindow + kWindowSize)) == 0;
    ::close(fd);
    return sized ? true : fail(error, "cannot size " + mem.string());
}

// Zero for both arguments clears the faults. The result tells whether the bitfile tree exists.
bool Board::setKswapFault(int exitStatus, int hangSeconds)
{
    const fs::path root = zel::sysPath("/sys/grv4/bitfiles");
    std::error_code ec;
    // Both files are removed first, so a call describes the whole fault state and nothing lingers
    // from an earlier one.
    fs::remove(root / ".kswap_fail", ec);
    fs::remove(root / ".kswap_hang", ec);
    if (exitStatus != 0) {
        std::ofstream(root / ".kswap_fail") << exitStatus << "\n";
    }
    // The script sleeps before it looks at the failure file, so the two combine: (1, 5) waits five
    // seconds and then exits with 1.
    if (hangSeconds > 0) {
        std::ofstream(root / ".kswap_hang") << hangSeconds << "\n";
    }
    return fs::exists(root);
}

bool Board::readRegister(unsigned offset, uint32_t& value)
{
    const int fd = zel::hw::openMemDevice(O_RDONLY, nullptr);
    if (fd < 0)
        return false;
    // The offset is rounded down to a whole register, so 0x16 reads the one at 0x14. A short read
    // counts as failure.
    const bool ok = ::pread(fd, &value, sizeof value, static_cast<off_t>(kRegisterWindow + (offset & ~3u))) ==
                    static_cast<ssize_t>(sizeof value);
    ::close(fd);
    return ok;
}

// The value is stored in the host's byte order, whereas SwitchWatch reads its half-word as
// big-endian.
bool Board::writeRegister(unsigned offset, uint32_t value)
{
    const int fd = zel::hw::openMemDevice(O_WRONLY, nullptr);
    if (fd < 0)
        return false;
    const bool ok = ::pwrite(fd, &value, sizeof value, static_cast<off_t>(kRegisterWindow + (offset & ~3u))) ==
                    static_cast<ssize_t>(sizeof value);
    ::close(fd);
    return ok;
}

} // namespace grv4sim
