// The details panel beside a record table, laid out offscreen in its scroll area: a contact's
// lines stay clear of its picture and each shows whole, whatever height the panel gets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QScrollArea>
#include <QSplitter>
#include <QTableView>

#include "../app/app_test_support.h"
#include "backup/pr_contact_node.h"
#include "browser/pages/record_details_view.h"
#include "browser/record_details.h"

namespace nimbara::browser {
namespace {

TEST(RecordDetailsViewTest, AContactsLinesShowWholeAndClearOfItsPicture) {
    nimbara::test::ensureApplication();
    PRContactNode contact;
    contact.setContactName(QStringLiteral("Amelia Hartwell"));
    contact.setContactPhone(QStringLiteral("+1 (415) 555-0188 +1 (415) 555-0102"));
    contact.setContactEmail(QStringLiteral("amelia@hartwellfinch.example"));
    contact.setContactHomepage(QStringLiteral("https://hartwellfinch.example"));
    contact.setContactCompany(QStringLiteral("Litigation Hartwell & Finch"));
    contact.setContactJobtitle(QStringLiteral("Partner"));
    contact.setContactBirthday(QStringLiteral("03-17-1984"));
    contact.setContactNote(QStringLiteral("Met at the harbour conference; prefers e-mail."));
    // The window's size: the panel's share of 1080×660, of a shorter window, and maximised.
    const QSize windows[] = {{1080, 660}, {1080, 480}, {1920, 1040}};
    for (const QSize window : windows) {
        SCOPED_TRACE(window.width() * 10000 + window.height());
        // As the page lays it out: the table, and the details at its right.
        QSplitter split(Qt::Horizontal);
        auto* table = new QTableView(&split);
        split.addWidget(table);
        auto* details = new RecordDetailsView("contactDetailView", &split);
        split.addWidget(details->scrolled());
        split.setStretchFactor(0, 1);
        split.setStretchFactor(1, 0);
        split.setChildrenCollapsible(false);
        QLabel* picture = details->picture("contactImageView");
        details->setLines(contactDetails(contact));
        picture->show();
        split.resize(window.width() - 700, window.height() - 260);
        split.show();
        QApplication::processEvents();

        const QRect shown = picture->geometry();
        int lines = 0;
        for (const QLabel* label : details->findChildren<QLabel*>()) {
            if (label == picture || !label->isVisibleTo(details) || label->text().isEmpty()) {
                continue;
            }
            ++lines;
            SCOPED_TRACE(label->objectName().toStdString());
            const QRect at(label->mapTo(details, QPoint(0, 0)), label->size());
            EXPECT_FALSE(at.intersects(shown));
            // Whole: as tall as its text needs at its width, and no word wider than the label.
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
            const QFontMetrics metrics(label->font());
            for (const QString& word : label->text().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                EXPECT_LE(metrics.horizontalAdvance(word), label->contentsRect().width())
                    << word.toStdString();
            }
        }
        EXPECT_EQ(lines, 8);
    }
}

}  // namespace
}  // namespace nimbara::browser
