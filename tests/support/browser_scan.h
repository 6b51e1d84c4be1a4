// The backup browser's result page scanning one backup to its end as the window does it (the
// scan on its own thread, the page taking the records in), for the tests and benchmarks that
// compare what the browser lists with what a backup holds. Needs a QApplication.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>

#include "backup/backup_list.h"
#include "browser/pages/pr_result_view_controller.h"
#include "fake_page_host.h"

namespace nimbara::test {

class BrowserScan {
  public:
    BrowserScan() : page_(host_) {
        window_.resize(1080, 660);
        page_.showView(&window_);
        window_.show();
    }

    // Scans the backup folder and turns the event loop until the scan ended; false with the reason
    // in `error` when the folder is no backup or the scan did not end within `seconds`.
    bool run(const std::filesystem::path& folder, int seconds, std::string& error) {
        const auto read = backup::readBackupFolder(QString::fromStdString(folder.string()));
        if (!read) {
            error = read.sentence().toStdString();
            return false;
        }
        page_.scanBackup(read.value(), 0);
        QElapsedTimer clock;
        clock.start();
        while (!page_.scanFinished() || page_.isScanning()) {
            if (clock.elapsed() > seconds * 1000LL) {
                error = "the scan did not end within " + std::to_string(seconds) + " s";
                return false;
            }
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        return true;
    }

    PRResultViewController& page() { return page_; }
    const nimbara::browser::ResultRecords& records() const { return page_.records(); }

  private:
    FakePageHost host_;
    QWidget window_;
    PRResultViewController page_;
};

}  // namespace nimbara::test
