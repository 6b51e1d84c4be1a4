// The result page's counts in the main window at its smallest size: five- and six-digit counts
// are shown whole in the counts row and in the category list, none cut short by its neighbours or
// its column.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QStyle>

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
    // The last count is past the category column's widest (and the counts row's six digits).
    for (const std::uint64_t count :
         {14ULL, 34'853ULL, 99'999ULL, 999'999ULL, 99'999'999'999'999ULL}) {
        nimbara::browser::ResultCounters counters;
        for (auto& category : counters.categories) {
            category.found = category.deleted =
                static_cast<int>(std::min<std::uint64_t>(count, 999'999));
        }
        row->showCounts(counters);
        std::array<std::uint64_t, PRResultViewController::kCategoryRowCount> perCategory{};
        perCategory.fill(count);
        page.showCategoryCounts(perCategory);
        nimbara::test::pumpEvents(5);
        ASSERT_EQ(ui->window->width(), nimbara::app::kMainWindowWidth);
        for (const QLabel* label : row->countLabels()) {
            SCOPED_TRACE(label->text().toStdString());
            EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
            EXPECT_LE(label->geometry().right(), row->width());
        }
        // Each category's text within its row, and its row within the column.
        const QListWidget* list = page.categoryList;
        const int margin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
        for (int i = 0; i < list->count(); ++i) {
            const QListWidgetItem* item = list->item(i);
            SCOPED_TRACE(item->text().toStdString());
            const QRect rect = list->visualItemRect(item);
            EXPECT_GE(rect.width(), list->fontMetrics().horizontalAdvance(item->text()) + margin);
            EXPECT_LE(rect.right(), list->viewport()->width());
        }
    }
}

}  // namespace
