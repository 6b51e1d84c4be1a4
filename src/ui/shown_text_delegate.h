// The delegate of table and outline cells that shows a long text cut (see ui/core/shown_text.h),
// in its size hint as in its painting; everything else as QStyledItemDelegate draws it.
#pragma once

#include <QStyledItemDelegate>

namespace nimbara::ui {

class ShownTextDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace nimbara::ui
