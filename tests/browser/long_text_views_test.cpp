// A record holding one unbroken text tens of thousands of characters long: the views that show it
// (a fitted record table, the details beside it, a chat bubble) lay out only the start of it, so
// what showing it costs stays the same however long the text grows. The cost is counted in what
// does not vary: the characters handed to the style or the labels, the height a bubble measures.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProxyStyle>
#include <QStandardItemModel>
#include <QTableView>

#include <algorithm>
#include <functional>

#include "../app/app_test_support.h"
#include "backup/pr_note_node.h"
#include "browser/pages/category_table.h"
#include "browser/pages/deleted_row_delegate.h"
#include "browser/pages/record_details_view.h"
#include "browser/record_details.h"
#include "ui/chat_text.h"
#include "ui/column_fitting.h"

namespace nimbara::browser {
namespace {

// The longest text of a cell the style was asked to size or draw.
class CellTextStyle final : public QProxyStyle {
  public:
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        note(type == CT_ItemViewItem, option);
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        note(element == CE_ItemViewItem, option);
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    mutable qsizetype longest = 0;

  private:
    void note(bool cell, const QStyleOption* option) const {
        if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
            cell && item) {
            longest = std::max(longest, item->text.size());
        }
    }
};

// A record table of a few rows of `text`, its columns fitted and the table painted; the longest
// text it laid out.
double showInTable(const QString& text, bool deletedRows) {
    QStandardItemModel model(8, 3);
    for (int row = 0; row < model.rowCount(); ++row) {
        model.setItem(row, 1, new QStandardItem(text));
    }
    CellTextStyle style;  // outlives the table
    QTableView table;
    table.setStyle(&style);
    table.setModel(&model);
    styleCategoryTable(&table);
    if (deletedRows) {
        table.setItemDelegate(new DeletedRowDelegate(&table));
    }
    table.resize(700, 260);
    table.findChild<nimbara::ui::ColumnFitter*>()->fit();
    table.grab();
    return static_cast<double>(style.longest);
}

TEST(LongTextViewsTest, AnUnbrokenTextIsLaidOutNoLargerAtFourTimesItsLength) {
    nimbara::test::ensureApplication();
    const struct {
        const char* view;
        std::function<double(const QString&)> show;
    } cases[] = {
        {"fitted table", [](const QString& text) { return showInTable(text, false); }},
        {"table of deleted rows", [](const QString& text) { return showInTable(text, true); }},
        {"record details",
         [](const QString& text) {
             PRNoteNode note;
             note.setNoteContent(text);
             RecordDetailsView details("noteDetailView");
             details.setLines(noteDetails(note));
             qsizetype shown = 0;  // characters handed to the labels
             for (const QLabel* label : details.findChildren<QLabel*>()) {
                 shown += label->text().size();
             }
             return static_cast<double>(shown);
         }},
        {"chat bubble",  // the height of its text
         [](const QString& text) {
             return nimbara::ui::measureChatText(text, nimbara::ui::chatFont(14), 220).height();
         }},
    };
    constexpr int kLength = 25'000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        const double once = c.show(QString(kLength, QLatin1Char('x')));
        const double fourTimes = c.show(QString(4 * kLength, QLatin1Char('x')));
        EXPECT_GT(once, 0);
        EXPECT_LT(fourTimes, 1.5 * once) << once << " at " << kLength << " characters";
    }
}

}  // namespace
}  // namespace nimbara::browser
