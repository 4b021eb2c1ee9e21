// Dialogs answered by the test: each call is recorded and answered from the
// queue the test filled (an empty queue answers "cancelled").
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "ui/dialogs.h"

namespace textoril {

class ScriptedDialogs final : public Dialogs {
 public:
  struct FileRequest {
    QString title, filter, folder, name;
    QStringList recent;
  };
  struct Message {
    QString title, text;
  };

  std::deque<QString> fileAnswers;
  std::deque<SaveChoice> saveAnswers;  // an empty queue answers "cancelled"
  struct SaveRequest {
    QString title;
    QStringList filters;
    int filterIndex = 0;
    QString folder, name;
  };
  std::vector<SaveRequest> saveRequests;
  // An empty queue answers with the preselection, as a user who only confirms.
  std::deque<std::optional<SaveLook>> lookAnswers;
  struct LookRequest {
    bool page = false;
    SaveLook preselected;
  };
  std::vector<LookRequest> lookRequests;
  std::vector<Message> notices;
  std::deque<std::optional<QFont>> fontAnswers;
  std::deque<bool> yesNoAnswers;  // an empty queue answers No
  std::vector<FileRequest> fileRequests;
  std::vector<QFont> fontRequests;
  std::vector<Message> messages;
  std::vector<Message> questions;
  // Called while a message box would be open (to look at the window then).
  std::function<void()> whileMessageShown;

  QString openFileName(QWidget*, const QString& title, const QString& filter, const QString& folder,
                       const QString& name, const QStringList& recent) override {
    fileRequests.push_back({title, filter, folder, name, recent});
    if (fileAnswers.empty()) return {};
    QString answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
  }
  SaveChoice saveFileName(QWidget*, const QString& title, const QStringList& filters, int filterIndex,
                          const QString& folder, const QString& name) override {
    saveRequests.push_back({title, filters, filterIndex, folder, name});
    if (saveAnswers.empty()) return {};
    SaveChoice answer = saveAnswers.front();
    saveAnswers.pop_front();
    return answer;
  }
  std::optional<SaveLook> chooseSaveLook(QWidget*, bool page, const SaveLook& preselected) override {
    lookRequests.push_back({page, preselected});
    if (lookAnswers.empty()) return preselected;
    std::optional<SaveLook> answer = lookAnswers.front();
    lookAnswers.pop_front();
    return answer;
  }
  void showNotice(QWidget*, const QString& title, const QString& text) override { notices.push_back({title, text}); }
  std::optional<QFont> chooseFont(QWidget*, const QFont& preselected) override {
    fontRequests.push_back(preselected);
    if (fontAnswers.empty()) return std::nullopt;
    std::optional<QFont> answer = fontAnswers.front();
    fontAnswers.pop_front();
    return answer;
  }
  void showError(QWidget*, const QString& title, const QString& text) override {
    messages.push_back({title, text});
    if (whileMessageShown) whileMessageShown();
  }
  bool askYesNo(QWidget*, const QString& title, const QString& text) override {
    questions.push_back({title, text});
    if (yesNoAnswers.empty()) return false;
    const bool answer = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return answer;
  }
};

}  // namespace textoril
