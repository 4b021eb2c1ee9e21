// The small window shown while a conversion runs: a smooth bar and a cancel
// button. Title bar only, owned by the main window, hidden until needed.
#pragma once

#include <QWidget>

class QProgressBar;
class QPushButton;

namespace textoril {

class ProgressWindow final : public QWidget {
  Q_OBJECT

 public:
  // Created hidden and centred over `owner`'s outer rectangle as it stands now;
  // it is never moved again.
  explicit ProgressWindow(QWidget* owner);

  QProgressBar* progressBar() const { return progressBar_; }
  QPushButton* cancelButton() const { return cancelButton_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QProgressBar* progressBar_;
  QPushButton* cancelButton_;
};

}  // namespace textoril
