// Gives a movie whose writer stopped before Close (a power cut, a killed recorder) the index it lacks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The writer leaves its track layout in the file's front reserve when it creates a movie, and the media
// data runs to the end of the file until Close writes the index. Recover walks that media data as the
// writer lays it out (whole ProRes frames, recognised by their 'icpf' header, size and picture header, and
// between them groups of one sound chunk per track of CQTStreaming::kAudioBurstFrames sample frames each;
// where the layout record names the take, only chunks followed by the take's mark count), keeps every
// whole frame whose sound is whole, and writes the index into the reserve, or after the data when
// it does not fit there. Nothing is written unless the layout record holds settings a recording has and the
// file did not change while it was read. A partial tail (a frame or group the file holds only part of, blocks
// never written) is cut after the index is written; where the data stops following the layout record
// (stale or damaged blocks), the head before it is indexed and the rest left as it is inside the mdat. Damage
// that later chunks with the take's marks in sequence follow (a damaged mark or picture, zeros, a block the
// medium cannot read) costs the chunks it lands in: the walk goes on after it, pictures and sound kept in
// step. A failed read is never taken for the end of the file: nothing after one is cut. The index a torn
// Close synced after the layout record is used as it is when it is whole and agrees with the data.
// The mdat's size comes next, and the take's modification time last. Should recovery itself be stopped
// after any step, the next one ends in the same file, with the take's modification time.
//
// Only an unfinished movie of this library is touched (also one whose sized mdat lacks the index its
// layout record promises, as a torn Close leaves it, and a recovered one whose time was not given back
// yet): a file with an index, any other file, a movie with more than one name and a movie that a writer
// still holds (it keeps an exclusive flock) are left exactly as they are. The file is
// untrusted: every size is checked against the file.
class CQTRecovery
{
public:
    enum class Outcome {
        NotNeeded, // not an unfinished movie of this library: untouched
        InUse, // a writer holds the file: untouched
        Unrecoverable, // unfinished, but nothing usable (no layout, no whole picture, read-only): untouched
        Recovered,
        Failed, // a write or sync failed part of the way; the file is as readable as before
    };

    struct Report
    {
        Outcome outcome = Outcome::NotNeeded;
        unsigned videoFrames = 0;
        std::uint64_t soundFrames = 0; // per track
        unsigned audioTracks = 0;
        std::uint64_t keptBytes = 0; // media data kept
        std::uint64_t droppedBytes = 0; // cut from the end
        std::string message; // one line for the log, empty for NotNeeded
        // The media data was walked: the same file gives the same outcome again, at the same cost.
        bool walked = false;
    };

    struct Options
    {
        // After this many of its write steps recovery stops as a kill would (for tests); 0: never.
        int stopAfterSteps = 0;
        // Called once the media data was walked, before the file is looked at again and written (for
        // tests: another writer at work then).
        std::function<void()> afterWalk;
    };

    static Report Recover(const std::string& path);
    static Report Recover(const std::string& path, const Options& options);
    // True for an unfinished movie of this library (a few reads of its head, no walk): one that Recover
    // would look at.
    static bool IsUnfinished(const std::string& path);
};
