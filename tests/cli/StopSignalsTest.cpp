// The stop signals of vorelle-render with the output writer: the first only asks for a stop, a
// second ends the program at once, and neither leaves a temporary.

#include "TempFolder.h"

#include "cli/StopSignals.h"
#include "platform/OutputSet.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace {

using Strings = std::vector<std::string>;

TEST(StopSignalsTest, TheFirstSignalAsksTheWriterToStopAndItLeavesNoTemporary) {
    TTempFolder folder;
    WriteWholeFile(folder / "out.bmp", "old");
    const TStopSignals signals(false);
    EXPECT_EQ(TStopSignals::StopSignal(), 0);

    TOutputSet outputs;
    outputs.SetStopCheck([] { return TStopSignals::StopSignal() != 0; });
    const TOutputSet::TId id = outputs.Add(folder / "out.bmp", "OUTPUT");
    outputs.SetFill(id, [](TOutputStream& out) {
        out.Write(std::string(1 << 17, 'x'));
        std::raise(SIGINT);
        out.Write(std::string(1 << 17, 'y'));
    });
    EXPECT_THROW(outputs.Commit(), EOutputStopped);
    EXPECT_EQ(TStopSignals::StopSignal(), SIGINT);
    EXPECT_EQ(folder.Entries(), Strings{"out.bmp"});
    EXPECT_EQ(ReadWholeFile(folder / "out.bmp"), "old");
}

// As under nohup: a signal ignored when the run starts stays ignored.
TEST(StopSignalsTest, ASignalIgnoredBeforeStaysIgnored) {
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGHUP, &ignore, &previous), 0);
    {
        const TStopSignals signals(false);
        std::raise(SIGHUP);
        EXPECT_EQ(TStopSignals::StopSignal(), 0);
    }
    sigaction(SIGHUP, &previous, nullptr);
}

TEST(StopSignalsTest, ASecondSignalRemovesTheTemporariesAndEndsAtOnce) {
    TTempFolder folder;
    WriteWholeFile(folder / "out.bmp", "old");
    // The handler ends the process, so the run happens in a child.
    EXPECT_EXIT(
        {
            const TStopSignals signals(true);
            TOutputSet outputs;
            outputs.SetText(outputs.Add(folder / "out.bmp.info.txt", "info"), "info");
            const TOutputSet::TId id = outputs.Add(folder / "out.bmp", "OUTPUT");
            outputs.SetFill(id, [](TOutputStream& out) {
                out.Write("half a picture");
                // As if the first stop were stuck: the second comes while the temporaries exist.
                std::raise(SIGTERM);
                std::raise(SIGTERM);
            });
            outputs.Commit();
            std::exit(0);
        },
        testing::ExitedWithCode(128 + SIGTERM),
        "\nvorelle-render: SIGTERM again: stopped at once\n");
    EXPECT_EQ(folder.Entries(), Strings{"out.bmp"});
    EXPECT_EQ(ReadWholeFile(folder / "out.bmp"), "old");
}

} // namespace
