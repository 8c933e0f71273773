/*
 * Turns user-interface requests into message-box results, mailto URIs, started desktop programs
 * and trace lines. A call goes through UIServices(), which picks an object from the thread's
 * pointer, then the process-wide one, then a per-thread default. Progress setters write a state
 * record held by shared pointer and then call Changed, where each kind of window reacts. The
 * headless services take preset answers from queues, report a call before acting on it in most
 * cases, and keep progress records that outlive their windows. Mail passes through address and
 * subject checks before any program is started.
 */
#include "platform/ui/UIServices.h"

#include <atomic>
#include <cstdio>
#include <string_view>

#include "platform/ui/Spawn.h"

namespace dvl {

// ---------------------------------------------------------------- message boxes

TModalResult ButtonResult(TMsgDlgBtn button) {
  // The button and result numbers are unrelated (mbYes is 0, mrYes is 6), so each pair is mapped
  // by hand. A value outside the enum falls through to mrNone.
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
  // Walks the enum in declaration order, not the order the caller listed the buttons: {mbRetry,
  // mbCancel} yields mrCancel, because mbCancel is 3 and mbRetry is 5.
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

// All setters here store first and notify second, so Changed can read the new value from State().
// Nothing is compared or clamped: setting the same value again notifies again, and a position
// outside Min..Max is kept as given.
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

// CancelPressed() is virtual, so an implementation with another source for the press ends this
// loop too. The services are looked up on each turn, and the loop ends only if handling events
// leads to a press.
void TProgressWindow::WaitForButton() {
  while (!CancelPressed()) UIServices().ProcessMessages();
}

// ---------------------------------------------------------------- desktop hand-over

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Compares ASCII ranges directly, so the locale has no influence and bytes from 0x80 up count as
// reserved.
bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Works byte by byte, so a UTF-8 character becomes one escape per byte: "é" (C3 A9) gives
// "%C3%A9". The loop variable is unsigned because a negative char would index outside kHex.
void AppendPercentEncoded(std::string& out, std::string_view text) {
  for (unsigned char c : text) {
    if (IsUnreserved(c) || c == '@') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The text with each "%XX" decoded once; other '%' stay.
std::string PercentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Needs two hex digits after the '%', so "a%4" stays as it is. Skipping both digits keeps the
    // decoding to one level: "%2541" becomes "%41", not "A".
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The text for a message: control characters as \r, \n, \t or \xNN.
std::string Visible(std::string_view text) {
  std::string out;
  // Read as unsigned so that UTF-8 bytes from 0x80 up do not compare as below 0x20; they are
  // copied and stay readable in the message.
  for (unsigned char c : text) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7F) out += {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
    else out += static_cast<char>(c);
  }
  return out;
}

bool HoldsLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// What makes the text no address ("starts with ..." or "holds ..."); empty when it may be one.
std::string AddressFault(std::string_view text) {
  // A scheme: a letter, then letters, digits, '+', '-' or '.', then ':'.
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  auto schemeChar = [&](char c) {
    return letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  };
  // Expects text without leading blanks, since a blank in front would hide the scheme. In
  // "mailto:a@b" the scan stops at the ':' at index 6 and the text is refused; in "john.doe@x" it
  // stops at '@' and goes on to the other checks.
  if (!text.empty() && letter(text[0])) {
    std::size_t i = 1;
    while (i < text.size() && schemeChar(text[i])) ++i;
    if (i < text.size() && text[i] == ':')
      return "starts with the scheme \"" + std::string(text.substr(0, i + 1)) + "\"";
  }
  if (HoldsLineBreak(text)) return "holds a line break";
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return "holds a control character";
    if (c == '?' || c == '&' || c == '<' || c == '>' || c == '\'')
      return std::string("holds \"") + static_cast<char>(c) + "\"";
  }
  return {};
}

// Trimmed of blanks and tabs (a line break is refused, never trimmed away).
std::string_view WithoutBlanks(std::string_view text) {
  const std::size_t b = text.find_first_not_of(" \t");
  // Text made up of blanks has no first character to cut from, so it yields an empty view, which
  // MailtoUri takes as no recipient.
  if (b == std::string_view::npos) return {};
  return text.substr(b, text.find_last_not_of(" \t") - b + 1);
}

const char* RecipientKind(TMailRecipientClass c) {
  switch (c) {
    case mcCC: return "CC recipient";
    case mcBCC: return "BCC recipient";
    case mcTo: break;
  }
  return "recipient";
}

// The address for the URI; raises EMailError when it is not one, as it stands or after
// decoding its %-escapes (as often as they decode to further escapes).
std::string_view CheckedAddress(const TMailRecipient& r) {
  const std::string_view address = WithoutBlanks(r.Address);
  std::string stage(address);
  // Each pass checks the current stage and then decodes one level, so nested escapes are found:
  // "a%253Fb" becomes "a%3Fb", then "a?b", which is refused for its '?'. The loop ends because
  // each decoding that changes the text also shortens it.
  for (bool decoded = false;; decoded = true) {
    const std::string fault = AddressFault(WithoutBlanks(stage));
    if (!fault.empty())
      throw EMailError("The mail " + std::string(RecipientKind(r.Class)) + " \"" + Visible(r.Address) +
                       "\" is not an address: " + (decoded ? "once its %-escapes are decoded, it " : "it ") +
                       fault);
    std::string next = PercentDecoded(stage);
    // Returns the address as written, not the decoded stage. It is a view into r.Address, so the
    // recipient must outlive it.
    if (next == stage) return address;
    stage = std::move(next);
  }
}

// CR LF, a lone CR and a lone LF all become CR LF.
std::string WithCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      out += "\r\n";
      // Skips the LF of a CR LF pair; without this the pair would be written as two line breaks.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string MailtoUri(const TMailMessage& message) {
  if (HoldsLineBreak(message.Subject))
    throw EMailError("The mail subject \"" + Visible(message.Subject) +
                     "\" holds a line break: a subject is one line");
  std::string to, cc, bcc;
  for (const TMailRecipient& r : message.Recipients) {
    const std::string_view address = CheckedAddress(r);
    // Skipping blank addresses before the comma is added keeps empty entries out of the list.
    if (address.empty()) continue;
    // Any class other than CC and BCC lands in the TO list, in line with the plain "recipient" of
    // RecipientKind.
    std::string& list = r.Class == mcCC ? cc : r.Class == mcBCC ? bcc : to;
    // This comma is the only one left bare: a comma inside an address is encoded as "%2C" and so
    // cannot split it in two.
    if (!list.empty()) list += ',';
    AppendPercentEncoded(list, address);
  }
  std::string uri = "mailto:" + to;
  char separator = '?';
  // Expects a value that is already encoded. An empty value writes nothing and leaves the
  // separator alone, so the first field written gets '?' whichever it is: with just a subject and
  // a body the result is "mailto:?subject=...&body=...".
  auto field = [&](std::string_view name, std::string_view encodedValue) {
    if (encodedValue.empty()) return;
    uri += separator;
    uri += name;
    uri += '=';
    uri += encodedValue;
    separator = '&';
  };
  field("cc", cc);
  field("bcc", bcc);
  std::string subject, body;
  AppendPercentEncoded(subject, message.Subject);
  // Line breaks are unified before encoding, as afterwards they would already be escapes that
  // WithCrLf cannot see.
  AppendPercentEncoded(body, WithCrLf(message.Body));
  field("subject", subject);
  field("body", body);
  return uri;
}

int TUIServices::OpenDocument(const std::string& path) {
  return RunProgram({"xdg-open", PathArgument(path)});
}

int TUIServices::SendMail(const TMailMessage& message) {
  // Everything the user wrote travels inside the one URI; xdg-email adds the files,
  // which it takes only from its own --attach options.
  std::string uri = MailtoUri(message);
  std::vector<std::string> argv{"xdg-email", "--utf8"};
  // Option and path are separate vector elements, so a path with spaces remains one argument.
  for (const std::string& file : message.Attachments) argv.insert(argv.end(), {"--attach", file});
  argv.push_back(std::move(uri));
  return RunProgram(argv);
}

// ---------------------------------------------------------------- installed services

namespace {

// Atomic because any thread may read it while another installs services; the thread-local pointer
// below needs no such care.
std::atomic<TUIServices*> gInstalled{nullptr};
thread_local TUIServices* tInstalled = nullptr;

// Each thread's own headless services, made on first use.
TUIServices& ThreadDefaultServices() {
  thread_local THeadlessUIServices services;
  return services;
}

}  // namespace

TUIServices::~TUIServices() {
  if (tInstalled == this) tInstalled = nullptr;
  // compare_exchange_strong overwrites its first argument when the comparison fails, hence the
  // local copy. The exchange clears the process-wide pointer only if it still points here, so
  // services installed later stay in place. The thread-local pointer of another thread cannot be
  // reached from here, so that thread must uninstall the object itself.
  TUIServices* self = this;
  gInstalled.compare_exchange_strong(self, nullptr);
}

TUIServices& UIServices() {
  if (tInstalled) return *tInstalled;
  // Loads the pointer once and uses that copy, so a concurrent SetUIServices cannot turn it null
  // between the test and the return.
  if (TUIServices* shared = gInstalled.load()) return *shared;
  return ThreadDefaultServices();
}

TUIServices* SetUIServices(TUIServices* services) { return gInstalled.exchange(services); }

// Handing back the previous pointer is what lets TUIServicesScope objects nest and restore in
// reverse order.
TUIServices* SetThreadUIServices(TUIServices* services) {
  TUIServices* previous = tInstalled;
  tInstalled = services;
  return previous;
}

// ---------------------------------------------------------------- headless

namespace {

// Gives the kind as it appears in the trace: mtInformation becomes "information" and
// mtConfirmation becomes "confirm".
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
    // The record shares the window's state rather than copying it, so a test can press the button
    // through the record and can still read the last values once the window is gone.
    FRecord->State = SharedState();
  }
  ~THeadlessProgressWindow() override {
    // Set before reporting, so the record is marked even when the trace throws.
    // CreateProgressWindow relies on this mark to drop old records.
    FRecord->Destroyed = true;
    // An exception that left a destructor would end the program.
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
    // Goes through the setter, so the trace shows "progress cancel pressed" after the wait line,
    // and CancelPressed() is true on return as callers expect.
    SetCancelPressed(true);
  }

 protected:
  void Changed(TProgressChange change) override {
    const TProgressState& s = State();
    switch (change) {
      case pcCaption: FReport("progress caption: " + s.Caption); break;
      case pcStatus:
        // Adds an entry for every SetStatus call, including one that repeats the same text.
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
        // The text is passed as an argument, not as the format, so a '%' in a message prints
        // unchanged.
        std::fprintf(stderr, "%s: %s\n", MsgDlgTypeCaption(m.Kind), m.Text.c_str());
      }) {}

THeadlessUIServices::THeadlessUIServices(TMessageSink sink) : FSink(std::move(sink)) {}

THeadlessUIServices::~THeadlessUIServices() = default;

TModalResult THeadlessUIServices::MessageDlg(const std::string& text, TMsgDlgType kind,
                                             TMsgDlgButtons buttons) {
  TMessageRecord record{kind, text, buttons, DefaultButtonResult(buttons)};
  // A preset answer replaces the default button's result without a check that the box has such a
  // button. It is taken before the sink runs, so the sink sees the final result.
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
  // Counted before the callback, so the callback sees a count that includes the current call. The
  // callback may press a window's button and so end the base WaitForButton.
  ++FProcessMessagesCount;
  if (OnProcessMessages) OnProcessMessages();
}

int THeadlessUIServices::OpenDocument(const std::string& path) {
  Report("open " + path);
  // Headless covers the display only: after the trace line the base still starts the desktop
  // program. SendMail below does likewise.
  return TUIServices::OpenDocument(path);
}

int THeadlessUIServices::SendMail(const TMailMessage& message) {
  // Reported before the message is checked, so a message refused with EMailError also leaves this
  // line in the trace.
  Report("mail " + message.Subject);
  return TUIServices::SendMail(message);
}

void THeadlessUIServices::ClearClipboard() {
  FClipboardText.clear();
  FClipboardData.clear();
}

// Text and format data are stored apart: setting one leaves the other as it was, and
// ClearClipboard empties both.
void THeadlessUIServices::SetClipboardText(const std::string& text) { FClipboardText = text; }

std::string THeadlessUIServices::ClipboardText() const { return FClipboardText; }

void THeadlessUIServices::SetClipboardData(const std::string& format, const TBytes& data) {
  FClipboardData[format] = data;
}

std::optional<TBytes> THeadlessUIServices::ClipboardData(const std::string& format) const {
  auto it = FClipboardData.find(format);
  // Tells a missing format from one stored with no bytes, which returns an empty value instead of
  // nullopt.
  if (it == FClipboardData.end()) return std::nullopt;
  return it->second;
}

bool THeadlessUIServices::ExecuteFileDialog(TFileDialogKind kind, TFileDialogParams& params) {
  Report(std::string(kind == fdOpen ? "open dialog: " : "save dialog: ") + params.Title);
  if (FileDialogAnswers.empty()) return false;
  // Moved out first, because pop_front destroys the element. A nullopt answer uses up its place in
  // the queue and, like an empty queue, leaves params unchanged.
  std::optional<std::string> answer = std::move(FileDialogAnswers.front());
  FileDialogAnswers.pop_front();
  if (!answer) return false;
  params.FileName = *answer;
  return true;
}

void THeadlessUIServices::PresetForm(const std::string& formName, TModalResult result, TFormValues values) {
  // Each form name has its own queue, so presets for different forms do not depend on the order in
  // which the forms are shown.
  FForms[formName].push_back({result, std::move(values)});
}

TModalResult THeadlessUIServices::ShowForm(const std::string& formName, TFormValues& values) {
  Report("form " + formName);
  auto it = FForms.find(formName);
  // A form whose presets are used up keeps its map entry with an empty queue, so both cases must
  // be tested before front().
  if (it == FForms.end() || it->second.empty()) return mrCancel;
  TPresetForm preset = std::move(it->second.front());
  it->second.pop_front();
  // Fields are merged only on mrOk: preset names overwrite or add to the caller's values, and the
  // other values stay.
  if (preset.Result == mrOk) {
    for (auto& [name, value] : preset.Values) values[name] = value;
  }
  return preset.Result;
}

std::unique_ptr<TProgressWindow> THeadlessUIServices::CreateProgressWindow() {
  // Long-lived processes run many exports: keep the newest records only.
  constexpr std::size_t kKeptRecords = 16;
  // Drops at most the oldest record per call, and only once its window is gone: with 16 records
  // and the first destroyed, one leaves, one is added and 16 remain. While the oldest window is
  // still alive nothing is dropped and the list grows.
  if (FProgress.size() >= kKeptRecords && FProgress.front()->Destroyed) FProgress.erase(FProgress.begin());
  auto record = std::make_shared<THeadlessProgressRecord>();
  FProgress.push_back(record);
  Report("progress create");
  // The callback holds a plain pointer to these services, and the window's destructor still
  // reports through it, so the window must be destroyed before the services.
  return std::make_unique<THeadlessProgressWindow>(record, [this](const std::string& s) { Report(s); });
}

}  // namespace dvl
