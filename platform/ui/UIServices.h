// The user-interface services that library code calls instead of a GUI toolkit:
// message boxes, the screen cursor, processing pending events, opening a file or
// handing a mail to the desktop, the clipboard, file dialogs, named forms and the
// progress window.
//
// Library code reaches them through UIServices(): the services installed for the
// calling thread (TUIServicesScope, SetThreadUIServices), else the ones installed
// for the whole process (SetUIServices: the Qt layer's), else the calling
// thread's own THeadlessUIServices: messages go to a sink (stderr unless
// replaced), dialogs give the caller's preset answers, the clipboard lives in
// memory. So exports on several threads each talk to their own services and
// never share the headless state. The command installs a terminal progress bar
// (TerminalProgress.h). The desktop hand-overs (OpenDocument, SendMail) start
// xdg-open and xdg-email with an argument vector, never through a shell.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Types.h"

namespace dvl {

// ---------------------------------------------------------------- message boxes

enum TMsgDlgType : std::uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn : std::uint8_t {
  mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp, mbClose
};

// A set of message-box buttons (bit n = TMsgDlgBtn n).
class TMsgDlgButtons {
 public:
  constexpr TMsgDlgButtons() = default;
  constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons) {
    for (TMsgDlgBtn b : buttons) FBits |= Bit(b);
  }
  constexpr bool Contains(TMsgDlgBtn b) const { return (FBits & Bit(b)) != 0; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr std::uint16_t Bits() const { return FBits; }
  friend constexpr bool operator==(TMsgDlgButtons, TMsgDlgButtons) = default;

 private:
  static constexpr std::uint16_t Bit(TMsgDlgBtn b) { return static_cast<std::uint16_t>(1u << b); }
  std::uint16_t FBits = 0;
};

// What a dialog returns: the button that closed it.
using TModalResult = int;
inline constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4,
                              mrIgnore = 5, mrYes = 6, mrNo = 7, mrAll = 8, mrNoToAll = 9,
                              mrYesToAll = 10, mrClose = 11, mrHelp = 12;

// The modal result of a button.
TModalResult ButtonResult(TMsgDlgBtn button);
// The button a message box focuses first: OK when present, else Yes, else the
// first button of the set; mrNone for an empty set.
TModalResult DefaultButtonResult(TMsgDlgButtons buttons);

// One message box as it was shown, for sinks and tests.
struct TMessageRecord {
  TMsgDlgType Kind = mtInformation;
  std::string Text;
  TMsgDlgButtons Buttons;
  TModalResult Result = mrNone;
};

// "Information", "Error", ...: the caption of a message box of that kind.
const char* MsgDlgTypeCaption(TMsgDlgType kind);

// ---------------------------------------------------------------- cursor

using TCursor = std::int16_t;
inline constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crHourGlass = -11,
                         crSQLWait = -17, crAppStart = -19;

// ---------------------------------------------------------------- mail

// Recipient classes, numbered as mail clients number them (to 1, cc 2, bcc 3).
enum TMailRecipientClass : std::uint8_t { mcTo = 1, mcCC = 2, mcBCC = 3 };

struct TMailRecipient {
  TMailRecipientClass Class = mcTo;
  std::string Address;
  friend bool operator==(const TMailRecipient&, const TMailRecipient&) = default;
};

// A message handed to the desktop mail client.
struct TMailMessage {
  std::string Subject;
  std::string Body;
  std::vector<TMailRecipient> Recipients;
  std::vector<std::string> Attachments;  // paths
  // The client shows the message for editing instead of sending it at once.
  // xdg-email always opens the composer, so its hand-over cannot honour False.
  bool OpenForEditing = true;
};

// The message as one mailto: URI (RFC 6068) without its attachments: the TO addresses
// separated by ',', then cc, bcc, subject and body fields, every part percent-encoded
// as UTF-8 (only unreserved characters and '@' stay as they are), so that nothing in
// them can be read as a field, a separator or an option. Blanks around an address are
// not part of it, and an address that is blank names nobody. Line breaks of the body
// become CR LF ("%0D%0A"). Raises EMailError naming the recipient when a recipient
// is not an address: it holds '?', '&', '<', '>', an apostrophe (which ends the quoted
// list that mail clients are started with), a line break or another control
// character, also once its %-escapes are decoded, or starts with a scheme such as
// "mailto:" or "http:". A subject is one header line: one that holds CR or LF is
// refused the same way rather than encoded, since only the body may carry line breaks.
std::string MailtoUri(const TMailMessage& message);

// ---------------------------------------------------------------- file dialogs

enum TFileDialogKind : std::uint8_t { fdOpen, fdSave };

struct TFileDialogParams {
  std::string Title;
  std::string Filter;       // "Text files (*.txt)|*.txt|All files (*.*)|*.*"
  int FilterIndex = 1;      // 1-based
  std::string DefaultExt;   // without the dot
  std::string InitialDir;
  std::string FileName;     // in: proposed name; out: the chosen file
  bool OverwritePrompt = false;
};

// Named forms (dialogs that the Qt layer builds): their fields by name.
using TFormValues = std::map<std::string, std::string>;

// ---------------------------------------------------------------- progress window

// What a progress window shows. Kept in one record so that any implementation
// (headless, terminal, Qt) shares the same state and tests can read it.
struct TProgressState {
  std::string Caption;
  std::string Status;
  std::string CancelCaption;
  int Min = 0;
  int Max = 100;
  int Position = 0;
  bool BarVisible = true;
  bool Animating = false;
  bool Visible = false;
  bool CancelPressed = false;  // the button was pressed, Escape or the window closed
};

enum TProgressChange : std::uint8_t {
  pcCaption, pcStatus, pcCancelCaption, pcRange, pcPosition, pcBar, pcAnimation, pcVisible,
  pcRepaint, pcCancel
};

// A small modeless window with a status line, a bar and one button that first
// cancels and at the end acknowledges. Setters store into the shared state and
// tell the implementation what changed.
class TProgressWindow {
 public:
  TProgressWindow();
  virtual ~TProgressWindow() = default;
  TProgressWindow(const TProgressWindow&) = delete;
  TProgressWindow& operator=(const TProgressWindow&) = delete;

  const TProgressState& State() const { return *FState; }

  void SetCaption(const std::string& v);
  void SetStatus(const std::string& v);
  void SetCancelCaption(const std::string& v);
  void SetMin(int v);
  void SetMax(int v);
  void SetPosition(int v);
  void SetBarVisible(bool v);
  void StartAnimation();
  void StopAnimation();
  void Show();
  void Hide();
  void Repaint();

  int Min() const { return FState->Min; }
  int Max() const { return FState->Max; }
  int Position() const { return FState->Position; }

  virtual bool CancelPressed() const { return FState->CancelPressed; }
  void SetCancelPressed(bool v);

  // The final acknowledgement: returns once the user pressed the button (now
  // captioned "&OK" by the caller) or closed the window; CancelPressed() is then
  // True. The base processes pending events until that happens.
  virtual void WaitForButton();

 protected:
  // Called after every change; implementations redraw here.
  virtual void Changed(TProgressChange) {}
  std::shared_ptr<TProgressState> SharedState() const { return FState; }

 private:
  std::shared_ptr<TProgressState> FState;
};

// ---------------------------------------------------------------- the services

class TUIServices {
 public:
  TUIServices() = default;
  // Services freed while installed (a test's local object) are uninstalled: the calling
  // thread's and the process-wide pointer never point at them afterwards.
  virtual ~TUIServices();
  TUIServices(const TUIServices&) = delete;
  TUIServices& operator=(const TUIServices&) = delete;

  // A modal message box; returns the pressed button.
  virtual TModalResult MessageDlg(const std::string& text, TMsgDlgType kind,
                                  TMsgDlgButtons buttons) = 0;

  virtual void SetScreenCursor(TCursor cursor) = 0;
  virtual TCursor ScreenCursor() const = 0;

  // Lets the user interface handle pending events (repaints, button clicks).
  virtual void ProcessMessages() = 0;

  // Opens a file with the desktop's default application (xdg-open). Returns the
  // program's exit status, -1 when it cannot be started.
  virtual int OpenDocument(const std::string& path);
  // Hands a message to the desktop mail client: xdg-email with one --attach per
  // attachment and the message as its MailtoUri. Returns the program's exit status,
  // -1 when it cannot be started; raises EMailError (before anything runs) for a
  // message that MailtoUri refuses.
  virtual int SendMail(const TMailMessage& message);

  // Clipboard: text, and bytes under a format name ("text/html", "Biff8"...).
  virtual void ClearClipboard() = 0;
  virtual void SetClipboardText(const std::string& text) = 0;
  virtual std::string ClipboardText() const = 0;
  virtual void SetClipboardData(const std::string& format, const TBytes& data) = 0;
  virtual std::optional<TBytes> ClipboardData(const std::string& format) const = 0;

  // Open or save dialog; True with params.FileName set when the user chose a file.
  virtual bool ExecuteFileDialog(TFileDialogKind kind, TFileDialogParams& params) = 0;

  // Shows the named form with the given field values; the values are updated
  // from the form when it closes with mrOk.
  virtual TModalResult ShowForm(const std::string& formName, TFormValues& values) = 0;

  virtual std::unique_ptr<TProgressWindow> CreateProgressWindow() = 0;
};

// The services of the calling thread: its own, else the process-wide ones, else the
// thread's THeadlessUIServices.
TUIServices& UIServices();
// Installs services for every thread that has none of its own (not owned; nullptr
// restores the headless defaults) and returns the previous. Services installed this way
// are called from every thread that runs an export, so they must be safe to share.
TUIServices* SetUIServices(TUIServices* services);
// Installs services for the calling thread only (not owned; nullptr: the process-wide
// ones again) and returns the thread's previous ones.
TUIServices* SetThreadUIServices(TUIServices* services);

// Installs services for the calling thread for its lifetime.
class TUIServicesScope {
 public:
  explicit TUIServicesScope(TUIServices& services) : FPrevious(SetThreadUIServices(&services)) {}
  ~TUIServicesScope() { SetThreadUIServices(FPrevious); }
  TUIServicesScope(const TUIServicesScope&) = delete;
  TUIServicesScope& operator=(const TUIServicesScope&) = delete;

 private:
  TUIServices* FPrevious;
};

// The hourglass for its lifetime; the previous cursor afterwards.
class TWaitCursor {
 public:
  TWaitCursor() : FPrevious(UIServices().ScreenCursor()) { UIServices().SetScreenCursor(crHourGlass); }
  ~TWaitCursor() { UIServices().SetScreenCursor(FPrevious); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;

 private:
  TCursor FPrevious;
};

// ---------------------------------------------------------------- headless

// One progress window created by THeadlessUIServices, kept after it is freed.
struct THeadlessProgressRecord {
  std::shared_ptr<TProgressState> State;  // live while the window exists; tests may set CancelPressed
  std::vector<std::string> Statuses;       // every status text shown, in order
  int Waits = 0;                           // WaitForButton calls
  std::string ButtonCaptionAtWait;         // the button caption during the last wait
  bool Destroyed = false;
};

// Services without a display. Every call is reported to Trace (when set) as a
// short text ("message info: ...", "cursor -11", "progress status: ..."), so
// tests can check the order of events; messages also go to the message sink.
class THeadlessUIServices : public TUIServices {
 public:
  using TMessageSink = std::function<void(const TMessageRecord&)>;

  THeadlessUIServices();  // the sink writes "<Kind>: <text>" to stderr
  explicit THeadlessUIServices(TMessageSink sink);
  ~THeadlessUIServices() override;

  TModalResult MessageDlg(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons) override;
  void SetScreenCursor(TCursor cursor) override;
  TCursor ScreenCursor() const override { return FCursor; }
  void ProcessMessages() override;
  int OpenDocument(const std::string& path) override;
  int SendMail(const TMailMessage& message) override;
  void ClearClipboard() override;
  void SetClipboardText(const std::string& text) override;
  std::string ClipboardText() const override;
  void SetClipboardData(const std::string& format, const TBytes& data) override;
  std::optional<TBytes> ClipboardData(const std::string& format) const override;
  bool ExecuteFileDialog(TFileDialogKind kind, TFileDialogParams& params) override;
  TModalResult ShowForm(const std::string& formName, TFormValues& values) override;
  std::unique_ptr<TProgressWindow> CreateProgressWindow() override;

  void SetMessageSink(TMessageSink sink) { FSink = std::move(sink); }

  // Preset answers, used first to last; without one a message box returns its
  // default button, a file dialog is cancelled and a form returns mrCancel.
  std::deque<TModalResult> MessageAnswers;
  std::deque<std::optional<std::string>> FileDialogAnswers;  // nullopt = cancelled
  void PresetForm(const std::string& formName, TModalResult result, TFormValues values = {});

  std::function<void(const std::string&)> Trace;
  std::function<void()> OnProcessMessages;  // runs on every ProcessMessages call

  int ProcessMessagesCount() const { return FProcessMessagesCount; }
  // The progress windows created so far, oldest first (the newest 16 are kept).
  const std::vector<std::shared_ptr<THeadlessProgressRecord>>& ProgressWindows() const { return FProgress; }

 protected:
  void Report(const std::string& what) const {
    if (Trace) Trace(what);
  }

 private:
  struct TPresetForm {
    TModalResult Result;
    TFormValues Values;
  };

  TMessageSink FSink;
  TCursor FCursor = crDefault;
  int FProcessMessagesCount = 0;
  std::string FClipboardText;
  std::map<std::string, TBytes> FClipboardData;
  std::map<std::string, std::deque<TPresetForm>> FForms;
  std::vector<std::shared_ptr<THeadlessProgressRecord>> FProgress;
};

}  // namespace dvl
