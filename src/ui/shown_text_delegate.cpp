#include "ui/shown_text_delegate.h"

#include "ui/core/shown_text.h"

namespace nimbara::ui {

void ShownTextDelegate::initStyleOption(QStyleOptionViewItem* option,
                                        const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = shownText(option->text);
}

}  // namespace nimbara::ui
