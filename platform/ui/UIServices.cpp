#include "platform/ui/UIServices.h"

#include <cstdio>

#include "platform/ui/Spawn.h"

namespace dvl {

// ---------------------------------------------------------------- message boxes

TModalResult ButtonResult(TMsgDlgBtn button) {
  switch (button) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
    case mbAbort: return mrAbort;
    case mbRetry: return mrRetry;
    case mbIgnore: return mrIgnore;
    case mbAll: return mrAll;
    case mbNoToAll: return mrNoToAll;
    case mbYesToAll: return mrYesToAll;
    case mbHelp: return mrHelp;
    case mbClose: return mrClose;
  }
  return mrNone;
}

TModalResult DefaultButtonResult(TMsgDlgButtons buttons) {
  if (buttons.Contains(mbOK)) return mrOk;
  if (buttons.Contains(mbYes)) return mrYes;
  for (int b = mbYes; b <= mbClose; ++b) {
    if (buttons.Contains(static_cast<TMsgDlgBtn>(b))) return ButtonResult(static_cast<TMsgDlgBtn>(b));
  }
  return mrNone;
}

const char* MsgDlgTypeCaption(TMsgDlgType kind) {
  switch (kind) {
    case mtWarning: return "Warning";
    case mtError: return "Error";
    case mtInformation: return "Information";
    case mtConfirmation: return "Confirm";
    case mtCustom: break;
  }
  return "Message";
}

// ---------------------------------------------------------------- progress window

TProgressWindow::TProgressWindow() : FState(std::make_shared<TProgressState>()) {}

void TProgressWindow::SetCaption(const std::string& v) { FState->Caption = v; Changed(pcCaption); }
void TProgressWindow::SetStatus(const std::string& v) { FState->Status = v; Changed(pcStatus); }
void TProgressWindow::SetCancelCaption(const std::string& v) { FState->CancelCaption = v; Changed(pcCancelCaption); }
void TProgressWindow::SetMin(int v) { FState->Min = v; Changed(pcRange); }
void TProgressWindow::SetMax(int v) { FState->Max = v; Changed(pcRange); }
void TProgressWindow::SetPosition(int v) { FState->Position = v; Changed(pcPosition); }
void TProgressWindow::SetBarVisible(bool v) { FState->BarVisible = v; Changed(pcBar); }
void TProgressWindow::StartAnimation() { FState->Animating = true; Changed(pcAnimation); }
void TProgressWindow::StopAnimation() { FState->Animating = false; Changed(pcAnimation); }
void TProgressWindow::Show() { FState->Visible = true; Changed(pcVisible); }
void TProgressWindow::Hide() { FState->Visible = false; Changed(pcVisible); }
void TProgressWindow::Repaint() { Changed(pcRepaint); }
void TProgressWindow::SetCancelPressed(bool v) { FState->CancelPressed = v; Changed(pcCancel); }

void TProgressWindow::WaitForButton() {
  while (!CancelPressed()) UIServices().ProcessMessages();
}

// ---------------------------------------------------------------- desktop hand-over

namespace {

// A mailto: URI for one address, so that an address starting with '-' cannot be
// read as an option by xdg-email (which takes no "--").
std::string MailtoUri(const std::string& address) {
  static const char* hex = "0123456789ABCDEF";
  std::string uri = "mailto:";
  for (unsigned char c : address) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~' || c == '@';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  return uri;
}

}  // namespace

int TUIServices::OpenDocument(const std::string& path) {
  return RunProgram({"xdg-open", PathArgument(path)});
}

int TUIServices::SendMail(const TMailMessage& message) {
  // Option values are taken as they stand (xdg-email consumes the next argument),
  // so only the positional "to" addresses need protecting from a leading '-'.
  std::vector<std::string> argv{"xdg-email", "--utf8"};
  std::vector<std::string> to;
  for (const TMailRecipient& r : message.Recipients) {
    switch (r.Class) {
      case mcCC: argv.insert(argv.end(), {"--cc", r.Address}); break;
      case mcBCC: argv.insert(argv.end(), {"--bcc", r.Address}); break;
      case mcTo: to.push_back(!r.Address.empty() && r.Address[0] == '-' ? MailtoUri(r.Address) : r.Address); break;
    }
  }
  if (!message.Subject.empty()) argv.insert(argv.end(), {"--subject", message.Subject});
  if (!message.Body.empty()) argv.insert(argv.end(), {"--body", message.Body});
  for (const std::string& file : message.Attachments) argv.insert(argv.end(), {"--attach", file});
  argv.insert(argv.end(), to.begin(), to.end());
  return RunProgram(argv);
}

// ---------------------------------------------------------------- installed services

namespace {

TUIServices* gInstalled = nullptr;

TUIServices& DefaultServices() {
  static THeadlessUIServices services;
  return services;
}

}  // namespace

TUIServices& UIServices() { return gInstalled ? *gInstalled : DefaultServices(); }

TUIServices* SetUIServices(TUIServices* services) {
  TUIServices* previous = gInstalled;
  gInstalled = services;
  return previous;
}

// ---------------------------------------------------------------- headless

namespace {

std::string LowerKind(TMsgDlgType kind) {
  std::string s = MsgDlgTypeCaption(kind);
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return s;
}

// The headless progress window: keeps its record for the services and reports
// every change to their trace.
class THeadlessProgressWindow : public TProgressWindow {
 public:
  THeadlessProgressWindow(std::shared_ptr<THeadlessProgressRecord> record,
                          std::function<void(const std::string&)> report)
      : FRecord(std::move(record)), FReport(std::move(report)) {
    FRecord->State = SharedState();
  }
  ~THeadlessProgressWindow() override {
    FRecord->Destroyed = true;
    try {
      FReport("progress destroy");
    } catch (...) {
      // The trace is for watching; a window that goes away cannot report its failure.
    }
  }

  // The user acknowledges at once.
  void WaitForButton() override {
    ++FRecord->Waits;
    FRecord->ButtonCaptionAtWait = State().CancelCaption;
    FReport("progress wait: " + State().CancelCaption);
    SetCancelPressed(true);
  }

 protected:
  void Changed(TProgressChange change) override {
    const TProgressState& s = State();
    switch (change) {
      case pcCaption: FReport("progress caption: " + s.Caption); break;
      case pcStatus:
        FRecord->Statuses.push_back(s.Status);
        FReport("progress status: " + s.Status);
        break;
      case pcCancelCaption: FReport("progress button: " + s.CancelCaption); break;
      case pcRange: FReport("progress range: " + std::to_string(s.Min) + ".." + std::to_string(s.Max)); break;
      case pcPosition: FReport("progress position: " + std::to_string(s.Position)); break;
      case pcBar: FReport(s.BarVisible ? "progress bar shown" : "progress bar hidden"); break;
      case pcAnimation: FReport(s.Animating ? "progress animation on" : "progress animation off"); break;
      case pcVisible: FReport(s.Visible ? "progress shown" : "progress hidden"); break;
      case pcRepaint: FReport("progress repaint"); break;
      case pcCancel: FReport(s.CancelPressed ? "progress cancel pressed" : "progress cancel cleared"); break;
    }
  }

 private:
  std::shared_ptr<THeadlessProgressRecord> FRecord;
  std::function<void(const std::string&)> FReport;
};

}  // namespace

THeadlessUIServices::THeadlessUIServices()
    : FSink([](const TMessageRecord& m) {
        std::fprintf(stderr, "%s: %s\n", MsgDlgTypeCaption(m.Kind), m.Text.c_str());
      }) {}

THeadlessUIServices::THeadlessUIServices(TMessageSink sink) : FSink(std::move(sink)) {}

THeadlessUIServices::~THeadlessUIServices() {
  // Services may be freed while installed (a test's local object): never leave
  // the global pointing at it.
  if (gInstalled == this) gInstalled = nullptr;
}

TModalResult THeadlessUIServices::MessageDlg(const std::string& text, TMsgDlgType kind,
                                             TMsgDlgButtons buttons) {
  TMessageRecord record{kind, text, buttons, DefaultButtonResult(buttons)};
  if (!MessageAnswers.empty()) {
    record.Result = MessageAnswers.front();
    MessageAnswers.pop_front();
  }
  Report("message " + LowerKind(kind) + ": " + text);
  if (FSink) FSink(record);
  return record.Result;
}

void THeadlessUIServices::SetScreenCursor(TCursor cursor) {
  FCursor = cursor;
  Report("cursor " + std::to_string(cursor));
}

void THeadlessUIServices::ProcessMessages() {
  ++FProcessMessagesCount;
  if (OnProcessMessages) OnProcessMessages();
}

int THeadlessUIServices::OpenDocument(const std::string& path) {
  Report("open " + path);
  return TUIServices::OpenDocument(path);
}

int THeadlessUIServices::SendMail(const TMailMessage& message) {
  Report("mail " + message.Subject);
  return TUIServices::SendMail(message);
}

void THeadlessUIServices::ClearClipboard() {
  FClipboardText.clear();
  FClipboardData.clear();
}

void THeadlessUIServices::SetClipboardText(const std::string& text) { FClipboardText = text; }

std::string THeadlessUIServices::ClipboardText() const { return FClipboardText; }

void THeadlessUIServices::SetClipboardData(const std::string& format, const TBytes& data) {
  FClipboardData[format] = data;
}

std::optional<TBytes> THeadlessUIServices::ClipboardData(const std::string& format) const {
  auto it = FClipboardData.find(format);
  if (it == FClipboardData.end()) return std::nullopt;
  return it->second;
}

bool THeadlessUIServices::ExecuteFileDialog(TFileDialogKind kind, TFileDialogParams& params) {
  Report(std::string(kind == fdOpen ? "open dialog: " : "save dialog: ") + params.Title);
  if (FileDialogAnswers.empty()) return false;
  std::optional<std::string> answer = std::move(FileDialogAnswers.front());
  FileDialogAnswers.pop_front();
  if (!answer) return false;
  params.FileName = *answer;
  return true;
}

void THeadlessUIServices::PresetForm(const std::string& formName, TModalResult result, TFormValues values) {
  FForms[formName].push_back({result, std::move(values)});
}

TModalResult THeadlessUIServices::ShowForm(const std::string& formName, TFormValues& values) {
  Report("form " + formName);
  auto it = FForms.find(formName);
  if (it == FForms.end() || it->second.empty()) return mrCancel;
  TPresetForm preset = std::move(it->second.front());
  it->second.pop_front();
  if (preset.Result == mrOk) {
    for (auto& [name, value] : preset.Values) values[name] = value;
  }
  return preset.Result;
}

std::unique_ptr<TProgressWindow> THeadlessUIServices::CreateProgressWindow() {
  // Long-lived processes run many exports: keep the newest records only.
  constexpr std::size_t kKeptRecords = 16;
  if (FProgress.size() >= kKeptRecords && FProgress.front()->Destroyed) FProgress.erase(FProgress.begin());
  auto record = std::make_shared<THeadlessProgressRecord>();
  FProgress.push_back(record);
  Report("progress create");
  return std::make_unique<THeadlessProgressWindow>(record, [this](const std::string& s) { Report(s); });
}

}  // namespace dvl
