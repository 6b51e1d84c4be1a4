#include "browser/pages/record_details_view.h"

#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "browser/record_details.h"
#include "ui/fonts.h"

namespace nimbara::browser {

namespace {

// The widest a line's longest word widens the panel; a longer word wraps where it can.
constexpr int kWidestWord = 420;
// Lines longer than this are notes and messages in their own scroll views, never measured here.
constexpr qsizetype kMeasuredLength = 2000;

int widestWord(const QLabel& label) {
    const QString text = label.text();
    if (text.size() > kMeasuredLength) {
        return kWidestWord;
    }
    static const QRegularExpression kSpaces(QStringLiteral("\\s+"));
    const QFontMetrics metrics(label.font());
    int widest = 0;
    for (const QString& word : text.split(kSpaces, Qt::SkipEmptyParts)) {
        widest = std::max(widest, metrics.horizontalAdvance(word));
    }
    return std::min(widest + 2, kWidestWord);
}

}  // namespace

RecordDetailsView::RecordDetailsView(const char* objectName, QWidget* parent)
    : QWidget(parent), layout_(new QVBoxLayout(this)) {
    setObjectName(QString::fromLatin1(objectName));
    layout_->setContentsMargins(8, 4, 4, 4);
    layout_->addStretch(1);
    setMinimumWidth(220);
}

QLabel* RecordDetailsView::picture(const char* objectName) {
    if (!picture_) {
        picture_ = new QLabel(this);
        picture_->setObjectName(QString::fromLatin1(objectName));
        picture_->setFixedSize(96, 96);
        picture_->setScaledContents(false);
        picture_->setAlignment(Qt::AlignCenter);
        layout_->insertWidget(0, picture_, 0, Qt::AlignLeft);
        picture_->hide();
    }
    return picture_;
}

// The label of `line` and the widget whose visibility the line sets.
QWidget* RecordDetailsView::lineWidget(const DetailLine& line, QLabel** label) {
    const QString name = QString::fromLatin1(line.outlet);
    *label = findChild<QLabel*>(name);
    if (!*label) {
        *label = new QLabel(this);
        (*label)->setObjectName(name);
        (*label)->setTextFormat(Qt::PlainText);
        (*label)->setWordWrap(true);
        (*label)->setTextInteractionFlags(Qt::TextSelectableByMouse);
        (*label)->setFont(nimbara::ui::appFont(11));
        (*label)->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        if (line.holder != nullptr) {
            auto* scroll = new QScrollArea(this);
            scroll->setObjectName(QString::fromLatin1(line.holder));
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidget(*label);
            // Long texts scroll; the stretch at the end stays last.
            layout_->insertWidget(layout_->count() - 1, scroll, 1);
        } else {
            layout_->insertWidget(layout_->count() - 1, *label);
        }
    }
    if (line.holder != nullptr) {
        return findChild<QWidget*>(QString::fromLatin1(line.holder));
    }
    return *label;
}

void RecordDetailsView::setLines(const std::vector<DetailLine>& lines) {
    for (const DetailLine& line : lines) {
        // A line may name a widget of another kind the page made (a picture, a button): it only
        // shows or hides it.
        QWidget* own = findChild<QWidget*>(QString::fromLatin1(line.outlet));
        if (own != nullptr && qobject_cast<QLabel*>(own) == nullptr) {
            own->setVisible(line.shown);
            continue;
        }
        QLabel* label = nullptr;
        QWidget* widget = lineWidget(line, &label);
        label->setText(line.text);
        if (widget != nullptr) {
            widget->setVisible(line.shown);
        }
    }
    keepWordsWhole();
}

QScrollArea* RecordDetailsView::scrolled() {
    if (!scroll_) {
        scroll_ = new QScrollArea(parentWidget());
        scroll_->setObjectName(objectName() + QStringLiteral("Scroll"));
        scroll_->setWidgetResizable(true);
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->setWidget(this);
        keepWordsWhole();
    }
    return scroll_;
}

// Each plain line is at least as wide as its longest word, and the scroll area as wide as the
// view then needs beside its scroll bar.
void RecordDetailsView::keepWordsWhole() {
    for (QLabel* label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (label != picture_) {
            label->setMinimumWidth(label->isHidden() ? 0 : widestWord(*label));
        }
    }
    if (scroll_) {
        const QMargins margins = layout_->contentsMargins();
        int width = minimumWidth();
        for (QLabel* label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
            width = std::max(width, label->minimumWidth() + margins.left() + margins.right());
        }
        scroll_->setMinimumWidth(width + scroll_->verticalScrollBar()->sizeHint().width());
    }
}

void RecordDetailsView::clearLines() {
    for (QObject* child : children()) {
        if (auto* widget = qobject_cast<QWidget*>(child)) {
            widget->hide();
        }
    }
}

}  // namespace nimbara::browser
