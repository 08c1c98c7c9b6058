// The window stays usable while Ghostscript is fed: a document dropped on
// the job list during a long feed is dispatched by the pump between two
// blocks, and its row appears before the feed ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "GhostscriptDriver.h"
#include "converter_fixture.h"
#include "ghostscript_test_support.h"

namespace {

class GhostscriptPumpTest : public ConverterTest {};

TEST_F(GhostscriptPumpTest, DocumentDroppedDuringTheFeedAppearsBeforeTheFeedEnds)
{
    InstallProduct();
    std::string document = MakeFile("report.doc");
    std::string ps = files_.file("long.tmp");
    std::string pdf = files_.file("long.pdf");
    // Eight blocks: one page, then comment lines.
    testsupport::WriteFile(ps, gstest::PaddedTo(gstest::PagesPostScript(1, 200, 200), 8 * 65535));

    RunMainDialog([&](CVemoConverterDlg& dialog, HWND window) {
        HWND list = seam::Control(window, IDC_LIST_JOBS);
        ASSERT_NE(list, nullptr);

        GhostscriptTrace trace;
        int pumps = 0;
        int rowSeenAtPump = 0;
        std::size_t eventsWhenSeen = 0;
        trace.onPump = [&] {
            ++pumps;
            if (pumps == 1) {
                EXPECT_TRUE(seam::ListRows(list).empty());
            } else if (pumps == 2) {
                // Queued like a real drop: only a pump can deliver it.
                EXPECT_TRUE(seam::PostDropFiles(list, {document}));
            } else if (rowSeenAtPump == 0 && !seam::ListRows(list).empty()) {
                rowSeenAtPump = pumps;
                eventsWhenSeen = trace.events.size();
            }
        };
        SetGhostscriptTrace(&trace);
        dialog.StartGhostscript(pdf.c_str());
        int fed = dialog.FeedGhostscript(ps.c_str(), pdf.c_str());
        SetGhostscriptTrace(nullptr);

        EXPECT_EQ(fed, 1);
        EXPECT_EQ(pumps, 9);  // eight reads with bytes and the empty one
        // The pump that followed the drop delivered it.
        EXPECT_EQ(rowSeenAtPump, 3);
        // Blocks were still handed over after the row appeared.
        auto later = std::count(trace.events.begin() + eventsWhenSeen, trace.events.end(),
                                std::string("run_string_continue"));
        EXPECT_EQ(later, 6);

        auto rows = seam::ListRows(list);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].at(0), document);
        EXPECT_EQ(rows[0].at(1), "변환대기");
    });
    EXPECT_TRUE(testsupport::FileExists(pdf));
}

}  // namespace
