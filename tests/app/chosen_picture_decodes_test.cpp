// Clicking through the files of a view that previews the chosen one's picture (backup files,
// device files, app files): the view decodes one picture at a time, and a decode no longer
// wanted (another file chosen, the view emptied) never starts.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTableView>
#include <QTreeView>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../transfer/transfer_page_fixture.h"
#include "backup/backup_file_tree.h"
#include "browser/backup_outline_model.h"
#include "browser/pages/backup_files_view.h"
#include "decode_gate.h"
#include "filemanager/pages/pr_phone_system_view_controller.h"
#include "transfer/pages/transfer_app_pane.h"

namespace nimbara::test {
namespace {

namespace fs = std::filesystem;

const QStringList kNames{"IMG_1.JPG", "IMG_2.JPG", "IMG_3.JPG",
                         "IMG_4.JPG", "IMG_5.JPG", "IMG_6.JPG"};

// The first index below `model`'s top that shows `name` (its folders searched in depth).
QModelIndex named(const QAbstractItemModel* model, const QString& name) {
    for (int column = 0; column < model->columnCount(); ++column) {
        const QModelIndexList found = model->match(model->index(0, column), Qt::DisplayRole, name,
                                                   1, Qt::MatchExactly | Qt::MatchRecursive);
        if (!found.isEmpty()) {
            return found.front();
        }
    }
    return {};
}

class ChosenPictureDecodes : public TransferPageTest {
  protected:
    void SetUp() override {
        TransferPageTest::SetUp();
        // The same photos in a backup, in the device's media and in an app's container.
        for (const fs::path& folder : {tmp_ / "backup", demo_ / md::sim::kMediaDir / "Picked",
                                       demo_ / md::sim::kAppsDir / "io.quietnotes.app" /
                                           md::sim::kAppContainer / "Picked"}) {
            fs::create_directories(folder);
            for (const QString& name : kNames) {
                writeText(folder / name.toStdString(), "photo");
            }
        }
        backupTree_.setDeviceName(QStringLiteral("Phone"));
        for (const QString& name : kNames) {
            auto record = std::make_shared<PRTreeDirNode>();
            record->setFileDomain(QStringLiteral("CameraRollDomain"));
            record->setFilePath("Picked/" + name);
            record->setFileKey(QString::fromStdString((tmp_ / "backup").string()) + "/" + name);
            record->setStoredFile(true, 5);
            backupTree_.addTreeNode(record);
        }
    }
    void TearDown() override {
        backupView_.reset();
        backupOutline_.reset();
        system_.reset();
        systemContainer_.reset();
        TransferPageTest::TearDown();
    }

    // Each view is made once and shows the photos' folder, its pictures decoded through `gate`.
    void showBackupFiles(const std::shared_ptr<DecodeGate>& gate) {
        if (!backupView_) {
            backupOutline_ = std::make_unique<browser::BackupOutlineModel>(&backupTree_);
            backupView_ = std::make_unique<browser::BackupFilesView>(backupOutline_.get());
            backupView_->show();
            backupView_->treeView->expandAll();
        }
        backupView_->setPictureDecoder([gate](const PRTreeDirNode::StoredLocation& where) {
            return gate->decode(where.relative);
        });
        backupView_->treeView->setCurrentIndex(named(backupOutline_.get(), "Picked"));
    }
    void showDeviceFiles(const std::shared_ptr<DecodeGate>& gate) {
        if (!system_) {
            systemContainer_ = std::make_unique<QWidget>();
            system_ = std::make_unique<PRPhoneSystemViewController>(host_);
            system_->showPhoneSystemView(systemContainer_.get());
        }
        system_->setPictureDecoder(
            [gate](const QString& path, const QSize&) { return gate->decode(path); });
        system_->LookupSystemTree(currentIndex());
        ASSERT_TRUE(pumpUntil([this] { return system_->bLoadFinished(); }));
        system_->systemUi().theOutlineView->setCurrentIndex(
            named(system_->outlineModel(), "Picked"));
    }
    void showAppFiles(const std::shared_ptr<DecodeGate>& gate) {
        transfer::TransferAppPane& apps = page().appPane();
        apps.setPictureDecoder(
            [gate](const QString& path, const QSize&) { return gate->decode(path); });
        const auto idle = [&apps] { return !apps.busy() && !apps.bappStartTransfer(); };
        clickApp();
        ASSERT_TRUE(pumpUntil(idle));
        apps.appOutlineView()->expand(named(apps.outlineModel(), "Quiet Notes"));
        ASSERT_TRUE(pumpUntil(idle));
        apps.appOutlineView()->setCurrentIndex(named(apps.outlineModel(), "Picked"));
    }

    PRTreeController backupTree_;
    std::unique_ptr<browser::BackupOutlineModel> backupOutline_;
    std::unique_ptr<browser::BackupFilesView> backupView_;
    std::unique_ptr<QWidget> systemContainer_;
    std::unique_ptr<PRPhoneSystemViewController> system_;
};

TEST_F(ChosenPictureDecodes, EachViewDecodesOneAtATimeAndNoneNoLongerWanted) {
    struct View {
        const char* name;
        std::function<void(const std::shared_ptr<DecodeGate>&)> show;
        std::function<void()> empty;  // another folder chosen, or the device changed
        std::function<QTableView*()> files;
        // The choice reached its decode (after the copy from the device, where there is one).
        std::function<bool()> handedOver;
        std::function<QPixmap()> shown;
    };
    const View views[] = {
        {"backup files", [this](const auto& gate) { showBackupFiles(gate); },
         [this] {
             backupView_->treeView->setCurrentIndex(
                 named(backupOutline_.get(), "CameraRollDomain"));
         },
         [this] { return backupView_->treetableView; }, [] { return true; },
         [this] {
             return backupView_->previewState() == browser::BackupFilesView::Preview::Picture
                        ? backupView_->previewPixmap()
                        : QPixmap();
         }},
        {"device files", [this](const auto& gate) { showDeviceFiles(gate); },
         [this] { system_->initAllDataAndAllView(); },
         [this] { return system_->systemUi().theTableView; },
         [this] { return system_->previewNode()->btransfer(); },
         [this] { return system_->systemUi().showImageView->pixmap(); }},
        {"app files", [this](const auto& gate) { showAppFiles(gate); },
         [this] { page().appPane().reset(); }, [this] { return page().appPane().appTableView(); },
         [this] {
             const QTableView* table = page().appPane().appTableView();
             return page()
                 .appPane()
                 .appFileController()
                 ->entryAt(table->selectionModel()->selectedRows().front().row())
                 ->btransfer();
         },
         [this] { return page().appPane().appImageView()->pixmap(); }},
    };
    for (const View& view : views) {
        SCOPED_TRACE(view.name);
        const auto gate = std::make_shared<DecodeGate>();
        const auto opens = openWhenDone(gate);
        view.show(gate);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(view.files()->model()->rowCount(), kNames.size());
        const auto choose = [&](int i) {
            view.files()->selectRow(named(view.files()->model(), kNames[i]).row());
        };
        const auto shown = [&] {
            return pumpUntil([&] { return view.shown().size() == QSize(8, 8); });
        };
        // Three more choices while the first picture decodes: only the last one's decode follows.
        choose(0);
        ASSERT_TRUE(pumpUntil([&] { return gate->started().size() == 1; }));
        for (int i : {1, 2, 3}) {
            choose(i);
            EXPECT_TRUE(pumpUntil(view.handedOver)) << i;
        }
        gate->open();
        ASSERT_TRUE(shown());
        EXPECT_EQ(gate->most(), 1);
        EXPECT_EQ(gate->started(), (std::vector<std::string>{"IMG_1.JPG", "IMG_4.JPG"}));
        // Emptied while a choice's decode waits: it never starts, and the next choice shows.
        gate->close();
        choose(4);
        ASSERT_TRUE(pumpUntil([&] { return gate->started().size() == 1; }));
        choose(5);
        EXPECT_TRUE(pumpUntil(view.handedOver));
        view.empty();
        gate->open();
        view.show(gate);
        ASSERT_FALSE(HasFatalFailure());
        choose(0);
        ASSERT_TRUE(shown());
        EXPECT_EQ(gate->started(), (std::vector<std::string>{"IMG_5.JPG", "IMG_1.JPG"}));
    }
}

}  // namespace
}  // namespace nimbara::test
