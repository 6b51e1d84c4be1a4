// The backup browser's counts under its lists: "Found" above "Deleted", then one column a record
// family in the order of countLabelTexts, found above deleted. The counts are drawn 12-point bold
// with 24 points between the columns while the row's width holds them; where it does not (five-
// and six-digit counts at the window's smallest size) the type and the gaps step down until
// every count is shown whole. GUI thread only.
#pragma once

#include <QWidget>

#include <vector>

#include "browser/result_records.h"

class QGridLayout;
class QLabel;
class QResizeEvent;

namespace nimbara::browser {

class CountRowView final : public QWidget {
    Q_OBJECT
  public:
    explicit CountRowView(QWidget* parent = nullptr);

    // The count labels, in the order of countLabelTexts and named as it names them.
    const std::vector<QLabel*>& countLabels() const { return labels_; }
    // Shows the counts of `counters` and fits the row to them.
    void showCounts(const ResultCounters& counters);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    // The largest type and gaps at which the row's labels need no more than its width.
    void fit();

    QGridLayout* grid_ = nullptr;
    std::vector<QLabel*> labels_;
};

}  // namespace nimbara::browser
