#include "browser/pages/count_row_view.h"

#include <QGridLayout>
#include <QLabel>
#include <QResizeEvent>

#include "ui/fonts.h"

namespace nimbara::browser {
namespace {

// Type (points, bold) and gap between the columns, from the designed look down.
struct CountLook {
    int points;
    int gap;
};
constexpr CountLook kLooks[] = {{12, 24}, {11, 16}, {10, 12}, {9, 8}};

QLabel* rowLabel(const QString& name, QWidget* parent, const QFont& font) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

CountRowView::CountRowView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("countView"));
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(kLooks[0].gap);
    const QFont captionFont = ui::appFont(11);
    auto* foundCaption = rowLabel(QStringLiteral("foundCaptionlab"), this, captionFont);
    foundCaption->setText(QStringLiteral("Found"));
    auto* deletedCaption = rowLabel(QStringLiteral("deletedCaptionlab"), this, captionFont);
    deletedCaption->setText(QStringLiteral("Deleted"));
    grid_->addWidget(foundCaption, 0, 0);
    grid_->addWidget(deletedCaption, 1, 0);
    const QFont countFont = ui::appFont(kLooks[0].points, /*bold=*/true);
    const auto entries = countLabelTexts({});
    for (std::size_t i = 0; i < entries.size(); ++i) {
        QLabel* label = rowLabel(QString::fromLatin1(entries[i].name), this, countFont);
        labels_.push_back(label);
        grid_->addWidget(label, static_cast<int>(i % 2), static_cast<int>(i / 2) + 1);
    }
    grid_->setColumnStretch(static_cast<int>(entries.size() / 2) + 1, 1);
}

void CountRowView::showCounts(const ResultCounters& counters) {
    const auto entries = countLabelTexts(counters);
    for (std::size_t i = 0; i < entries.size() && i < labels_.size(); ++i) {
        labels_[i]->setText(entries[i].text);
    }
    fit();
}

void CountRowView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->size().width() != event->oldSize().width()) {
        fit();
    }
}

void CountRowView::fit() {
    const int room = contentsRect().width();
    for (const CountLook& look : kLooks) {
        const QFont font = ui::appFont(look.points, /*bold=*/true);
        for (QLabel* label : labels_) {
            if (label->font() != font) {
                label->setFont(font);
            }
        }
        grid_->setHorizontalSpacing(look.gap);
        // The layout's minimum is the labels' whole texts and the gaps between them.
        if (grid_->minimumSize().width() <= room) {
            return;
        }
    }
}

}  // namespace nimbara::browser
