// The editors through the whole program: panelapp against a paramstored of the test's own, in an appliance
// root laid out by scripts/sysroot.sh, driven by keys pressed on the simulated panel's switch register. The
// operator sets the network to Static, changes the IP address's last octet and the date's year; the
// service holds the address, the LCD shows it, and the clock seam records the date set.
#include "childprogram.h"
#include "liveservice.h"
#include "panelswitches.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace panelharness;
using namespace std::chrono_literals;

const std::string kBin = ZEL_BUILD_DIR "/bin/";

class EditorsProgram : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.ok());
        char pattern[] = "/dev/shm/panel_editors_media_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        media = pattern;
        std::string output;
        ASSERT_EQ(ChildProgram::run({"/bin/bash", ZEL_SOURCE_DIR "/scripts/sysroot.sh", service.root(), media,
                                        ZEL_BUILD_DIR},
                      &output),
            0)
            << output;
    }
    void TearDown() override
    {
        std::error_code ignored;
        if (!media.empty())
            std::filesystem::remove_all(media, ignored);
    }

    // Bits of the switch register.
    static int bitOf(const std::string& key)
    {
        return key == "config" ? 1 : key == "next" ? 8 : key == "inc" ? 11 : key == "dec" ? 12 : -1;
    }
    // A key pressed until the panel has read it, and its effect awaited (by default: the LCD changes, a
    // value, the cursor or the entry); a key without its own lamp, or with AfterEffect, is held until it
    // shows.
    void press(const char* key, std::function<bool()> done = {}, const char* what = "the LCD changing",
        panelswitches::Release release = panelswitches::Release::OnceRead)
    {
        if (!done) {
            const std::string before = screen();
            done = [this, before] { return screen() != before; };
        }
        ASSERT_TRUE(panelswitches::press(
            service.path("/var/run/i2c-0.state"), bitOf(key), done, std::chrono::seconds(30), release))
            << key << " -> " << what << "; LCD: " << lcdLine() << "; IPAddress " << value(eParamID_IPAddress)
            << "; panelapp: " << FileText(service.path("/panelapp.out"));
    }
    // The viewports of the LCD's last flush, texts and modes (the cursor), without the flush count.
    std::string screen() const
    {
        const std::string list = FileText(service.path("/lcd.txt"));
        const std::size_t end = list.find('\n');
        return end == std::string::npos ? std::string() : list.substr(end + 1);
    }
    // The texts of the LCD's viewports at its last flush.
    std::vector<std::string> lcd() const
    {
        std::vector<std::string> texts;
        const std::string list = FileText(service.path("/lcd.txt"));
        for (std::size_t at = 0; (at = list.find(" text \"", at)) != std::string::npos;) {
            at += 7;
            const std::size_t end = list.find("\"\n", at);
            if (end == std::string::npos)
                break;
            texts.push_back(list.substr(at, end - at));
        }
        return texts;
    }
    bool showing(const std::string& text) const
    {
        for (const std::string& t : lcd())
            if (t == text)
                return true;
        return false;
    }
    std::string lcdLine() const
    {
        std::string line;
        for (const std::string& t : lcd())
            line += "\"" + t + "\" ";
        return line;
    }
    void pressUntilShowing(const char* key, const std::string& text)
    {
        press(
            key, [&] { return showing(text); }, text.c_str());
    }
    uint32_t value(eParam_t id) { return service.client().GetUInt32(id); }

    LiveService service;
    std::string media;
};

TEST_F(EditorsProgram, TheOperatorSetsTheAddressAndTheDateWithTheKeys)
{
    // The configuration menu opens where it was left: at the network mode.
    ASSERT_TRUE(service.client().SetUInt32(eParamID_ConfigMenuLastParam, eParamID_NetworkMode));
    ChildProgram panel({kBin + "panelapp"}, service.path("/panelapp.out"),
        {{"RAMTEX_SCREEN_PNG", service.path("/lcd.png")}});
    ASSERT_TRUE(panel.running());
    ASSERT_TRUE(Eventually([&] { return value(eParamID_PanelUIState) == 3; }, 60s)) << panel.output();

    pressUntilShowing("config", "Network Mode");
    // Under DHCP the address is hidden: Static first.
    press(
        "inc", [&] { return value(eParamID_NetworkMode) == 1 && showing("Static"); }, "Static");
    pressUntilShowing("next", "IP Address");
    ASSERT_TRUE(Eventually([&] { return showing(" 10"); }, 30s)) << lcdLine(); // 192.168.0.10, the default
    press("inc"); // opens the edit on octet 1
    for (int octet = 2; octet <= 4; ++octet)
        press("next");
    pressUntilShowing("inc", " 11");
    EXPECT_EQ(FileText(service.path("/lcd.png")).substr(1, 3), "PNG");
    press("next"); // past the last octet
    // The Next that ends the edit is held until the list has landed on the next entry.
    press(
        "next",
        [&] {
            return value(eParamID_IPAddress) == (192u << 24 | 168u << 16 | 11u) && showing("Subnet Mask");
        },
        "IPAddress 192.168.0.11 and the next entry", panelswitches::Release::AfterEffect);

    // On to the date, through the network's other entries.
    for (const char* title :
        {"DHCP Server", "WiFi Networks", "WiFi SSID", "WiFi Password", "WiFi Password Display", "Date"})
        pressUntilShowing("next", title);
    const time_t now = std::time(nullptr);
    struct tm today
    {
    };
    gmtime_r(&now, &today);
    if (today.tm_mon == 1 && today.tm_mday == 29)
        GTEST_SKIP() << "February 29 has no neighbouring year";
    // The year's last digit one down (one up from 0, since 2039 is out of range).
    const int year = today.tm_year + 1900;
    const bool up = year % 10 == 0;
    char expected[64];
    std::snprintf(expected, sizeof expected, "%04d/%02d/%02d", up ? year + 1 : year - 1, today.tm_mon + 1,
        today.tm_mday);
    char shown[64];
    std::snprintf(shown, sizeof shown, "%04d/%02d/%02d", year, today.tm_mon + 1, today.tm_mday);
    // The entry's editor takes keys once it shows the date: the title alone is the list's.
    ASSERT_TRUE(Eventually([&] { return showing(shown); }, 30s)) << lcdLine();
    press("inc"); // opens the edit on the first digit
    // The date's editor shows no cursor: a Next within it shows only that the panel has read it.
    const auto read = [] { return true; };
    for (int digit = 2; digit <= 4; ++digit)
        press("next", read, "the panel reading it");
    press(up ? "inc" : "dec");
    for (int digit = 5; digit <= 8; ++digit)
        press("next", read, "the panel reading it");
    pressUntilShowing("next", expected);
    const std::string record = service.path("/var/lib/zel/clock-set");
    press(
        "next", [&] { return !FileText(record).empty(); }, "a time in the clock seam's record",
        panelswitches::Release::AfterEffect);
    const time_t set = std::strtoll(FileText(record).c_str(), nullptr, 10);
    struct tm setTm
    {
    };
    gmtime_r(&set, &setTm);
    char setText[16];
    std::strftime(setText, sizeof setText, "%Y/%m/%d", &setTm);
    EXPECT_EQ(setText, std::string(expected));
    // The hardware clock is written after the time is set.
    const std::string hwclock = service.path("/var/lib/zel/hwclock-args");
    EXPECT_TRUE(Eventually([&] { return FileText(hwclock) == "-w\n"; }, 30s)) << FileText(hwclock);
}

} // namespace
