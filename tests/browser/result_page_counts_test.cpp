// The result page's counts in the main window at its smallest size: five- and six-digit counts
// are shown whole, none cut short by its neighbours.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>

#include "../app/app_test_support.h"
#include "app/main_window_ui.h"
#include "browser/pages/count_row_view.h"
#include "browser/pages/pr_result_view_controller.h"
#include "event_loop.h"
#include "fake_page_host.h"
#include "ui/stacked_pages.h"

namespace {

TEST(ResultPageCountsTest, EveryCountIsShownWholeAtTheSmallestWindowSize) {
    nimbara::test::ensureApplication();
    const auto ui = buildMainWindowUi();
    nimbara::test::FakePageHost host;
    PRResultViewController page(host);
    page.showView(ui->iTunesBackupBroswerView);
    nimbara::ui::showOnlyStackedPage(ui->iTunesBackupBroswerView, page.view());
    ui->iTunesBackupBroswerView->show();
    ui->window->show();
    auto* row = page.view()->findChild<nimbara::browser::CountRowView*>();
    ASSERT_NE(row, nullptr);
    for (const std::uint64_t count : {14, 34'853, 99'999, 999'999}) {
        nimbara::browser::ResultCounters counters;
        for (auto& category : counters.categories) {
            category.found = category.deleted = count;
        }
        row->showCounts(counters);
        nimbara::test::pumpEvents(5);
        ASSERT_EQ(ui->window->width(), nimbara::app::kMainWindowWidth);
        for (const QLabel* label : row->countLabels()) {
            SCOPED_TRACE(label->text().toStdString());
            EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
            EXPECT_LE(label->geometry().right(), row->width());
        }
    }
}

}  // namespace
