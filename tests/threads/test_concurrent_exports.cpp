// Exports on several threads at once: each with its own data formats, its own texts (through
// OnGetLanguageString and through the thread's language texts) and its own UI services (or
// the thread's headless default) writes the bytes it writes alone, and reports to its own
// services only. The build runs this program under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Dvlformats.h"
#include "core/Excnst.h"
#include "core/Exportds.h"
#include "platform/FormatSettings.h"
#include "platform/db/SQLiteDataSet.h"
#include "platform/db/SampleDatabase.h"
#include "platform/ui/UIServices.h"
#include "tests/common/TestFiles.h"

namespace dvl {
namespace {

// What one export left behind: its file and what its services were told.
struct TOutcome {
  std::string Bytes;
  std::vector<std::string> Messages;
  std::vector<std::string> Statuses;  // of its progress window, when it had one
  bool SawOtherServices = false;      // UIServices() was not the services it was given
};

using TJob = std::function<TOutcome(const std::string& file)>;

// Every order of the sample database (1000 rows: the dataset reads ahead on a helper
// thread, and the file is written behind on another).
void OpenOrders(TSQLiteDataSet& orders) {
  orders.SetDatabaseName(SampleDatabasePath());
  orders.SetSQLText("SELECT * FROM orders ORDER BY OrderID");
  orders.Open();
}

// An HTML page with German-style data formats, its title and closing message replaced by the
// component's event, and services of its own for the thread that runs it.
TOutcome HtmlJob(const std::string& file) {
  THeadlessUIServices services;
  TOutcome outcome;
  services.SetMessageSink([&](const TMessageRecord& m) { outcome.Messages.push_back(m.Text); });
  const TUIServicesScope scope(services);

  TSQLiteDataSet orders;
  OpenOrders(orders);
  std::unique_ptr<TDravolinBaseComponent> html = CreateExporter(teHTML);
  html->SetColumnSource(csDataSet);
  html->SetDataSet(&orders);
  html->SetCharacterSet(csUTF8);
  html->SetOptions(html->Options() + TDVOptions{soShowMessage, soWaitCursor, soFieldMask});
  html->SetAnimatedStatus(true);
  TDVLDataFormats& f = html->DataFormats();
  f.DecimalSeparator = ',';
  f.ThousandSeparator = '.';
  f.DateSeparator = '.';
  f.TimeSeparator = ':';
  f.DateOrder = doDMY;
  f.FourDigitYear = true;
  f.LeadingZerosInDate = true;
  f.CurrencyString = "€";
  html->OnGetLanguageString = [](TObject*, int id, TDVLString& text) {
    if (id == 6) text = "Bestellungen";
    if (id == 2) text = "Fertig: %s";
  };
  html->SetFileName(file);
  html->Execute();
  EXPECT_EQ(html->ExportResult(), erCompleted);
  outcome.SawOtherServices = &UIServices() != &services;
  for (const auto& window : services.ProgressWindows())
    outcome.Statuses.insert(outcome.Statuses.end(), window->Statuses.begin(), window->Statuses.end());
  outcome.Bytes = dvltest::ReadFile(file);
  return outcome;
}

// Delimited text with other data formats, the thread's own texts for True and False and for
// the closing message, and the thread's headless default services.
TOutcome TextJob(const std::string& file) {
  TThreadLanguageTexts texts;
  texts.Set(strTrue, "oui");
  texts.Set(strFalse, "non");
  texts.Set(2, "Fichier %s prêt");
  auto* services = dynamic_cast<THeadlessUIServices*>(&UIServices());
  EXPECT_NE(services, nullptr);
  if (services == nullptr) return {};
  TOutcome outcome;
  services->SetMessageSink([&](const TMessageRecord& m) { outcome.Messages.push_back(m.Text); });

  TSQLiteDataSet orders;
  OpenOrders(orders);
  std::unique_ptr<TDravolinBaseComponent> text = CreateExporter(teText);
  text->SetColumnSource(csDataSet);
  text->SetDataSet(&orders);
  text->SetCharacterSet(csUTF8);
  text->SetAddTitle(true);
  text->SetOptions(text->Options() + TDVOptions{soShowMessage, soFieldMask});
  text->SetAnimatedStatus(false);
  TDVLDataFormats& f = text->DataFormats();
  f.DecimalSeparator = '.';
  f.ThousandSeparator = ',';
  f.DateSeparator = '-';
  f.TimeSeparator = '.';
  f.DateOrder = doYMD;
  f.FourDigitYear = true;
  f.LeadingZerosInDate = true;
  f.CurrencyString = "CHF";
  text->SetFileName(file);
  text->Execute();
  EXPECT_EQ(text->ExportResult(), erCompleted);
  outcome.SawOtherServices = &UIServices() != services;
  services->SetMessageSink(nullptr);
  outcome.Bytes = dvltest::ReadFile(file);
  return outcome;
}

class ConcurrentExports : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("dvl_threads_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string Path(const std::string& name) const { return (dir / name).string(); }

  // Each job on a thread of its own; with together, all threads start at once.
  std::vector<TOutcome> Run(const std::vector<TJob>& jobs, const std::string& round, bool together) {
    std::vector<TOutcome> outcomes(jobs.size());
    std::latch start(together ? static_cast<std::ptrdiff_t>(jobs.size()) : 1);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      const std::string file = Path(round + "-" + std::to_string(i) + (i == 0 ? ".htm" : ".txt"));
      threads.emplace_back([&, i, file] {
        if (together) start.arrive_and_wait();
        outcomes[i] = jobs[i](file);
      });
      if (!together) threads.back().join();
    }
    if (!together) start.count_down();
    for (std::thread& t : threads)
      if (t.joinable()) t.join();
    return outcomes;
  }

  std::filesystem::path dir;
};

TEST_F(ConcurrentExports, GiveTheBytesOfTheSameExportsOneAfterTheOther) {
  const TFormatSettings mainSettings = FormatSettings();
  TUIServices* const mainServices = &UIServices();
  const std::vector<TJob> jobs = {HtmlJob, TextJob};

  const std::vector<TOutcome> alone = Run(jobs, "alone", false);
  const TOutcome& html = alone[0];
  const TOutcome& text = alone[1];
  // Each export used what it was given: its data formats, its texts, its services.
  EXPECT_NE(html.Bytes.find("<title>Bestellungen</title>"), std::string::npos);
  EXPECT_NE(html.Bytes.find("True"), std::string::npos);
  EXPECT_EQ(html.Bytes.find("oui"), std::string::npos);
  EXPECT_NE(text.Bytes.find("\toui\t"), std::string::npos) << text.Bytes.substr(0, 400);
  EXPECT_NE(text.Bytes.find("\tnon\t"), std::string::npos);
  EXPECT_NE(text.Bytes.find("CHF"), std::string::npos);
  EXPECT_NE(html.Bytes.find("€"), std::string::npos);
  ASSERT_FALSE(html.Statuses.empty());
  EXPECT_EQ(html.Statuses.back(), "Fertig: " + Path("alone-0.htm") + " (1000/1000)");
  EXPECT_EQ(text.Messages, std::vector<std::string>{"Fichier " + Path("alone-1.txt") + " prêt"});
  EXPECT_FALSE(html.SawOtherServices);
  EXPECT_FALSE(text.SawOtherServices);

  for (const std::string round : {"together1", "together2"}) {
    const std::vector<TOutcome> together = Run(jobs, round, true);
    EXPECT_TRUE(together[0].Bytes == html.Bytes) << round << ": the HTML page differs";
    EXPECT_TRUE(together[1].Bytes == text.Bytes) << round << ": the text file differs";
    EXPECT_EQ(together[0].Messages, html.Messages) << round;
    ASSERT_FALSE(together[0].Statuses.empty()) << round;
    EXPECT_EQ(together[0].Statuses.back(), "Fertig: " + Path(round + "-0.htm") + " (1000/1000)");
    EXPECT_EQ(together[1].Messages, std::vector<std::string>{"Fichier " + Path(round + "-1.txt") + " prêt"});
    EXPECT_FALSE(together[0].SawOtherServices) << round;
    EXPECT_FALSE(together[1].SawOtherServices) << round;
  }

  // Nothing of the threads' settings, texts or services reached this thread.
  EXPECT_EQ(FormatSettings().DecimalSeparator, mainSettings.DecimalSeparator);
  EXPECT_EQ(FormatSettings().DateSeparator, mainSettings.DateSeparator);
  EXPECT_EQ(FormatSettings().CurrencyString, mainSettings.CurrencyString);
  EXPECT_EQ(&UIServices(), mainServices);
  EXPECT_EQ(LanguageText(strTrue), "True");
}

// The thread's texts cover the variables and the numbered texts until they go; nested ones
// take precedence and give the outer ones back.
TEST(ThreadLanguageTexts, ReplaceTextsForTheirThreadOnly) {
  class TPlain : public TDravolinBaseComponent {};
  {
    TThreadLanguageTexts outer;
    outer.Set(strTrue, "Ja");
    EXPECT_TRUE(outer.Set(12, "Abbrechen"));
    EXPECT_FALSE(outer.Set(57, "no variable"));
    {
      TThreadLanguageTexts inner;
      inner.Set(12, "Stopp");
      TPlain c;
      EXPECT_EQ(c.GetLanguageString(12), "Stopp");
      EXPECT_EQ(c.DataFormats().BooleanTrue, "Ja");
    }
    TPlain c;
    EXPECT_EQ(c.GetLanguageString(12), "Abbrechen");
    EXPECT_EQ(c.GetLanguageString(57), "");
    std::string elsewhere;
    std::thread([&] { elsewhere = TPlain().GetLanguageString(12) + "|" + LanguageText(strTrue); }).join();
    EXPECT_EQ(elsewhere, "&Cancel|True");
  }
  EXPECT_EQ(GetDefaultLanguageString(12), "&Cancel");
  EXPECT_EQ(LanguageText(strTrue), "True");
}

// Services installed for one thread are that thread's; process-wide services reach every
// thread without its own; each thread without either has a headless default of its own.
TEST(ThreadUIServices, ThreadServicesOverProcessServicesOverThreadDefaults) {
  TUIServices* mainDefault = &UIServices();
  bool otherThreadHasItsOwn = false;
  std::thread([&] { otherThreadHasItsOwn = &UIServices() != mainDefault; }).join();
  EXPECT_TRUE(otherThreadHasItsOwn);

  THeadlessUIServices shared, mine;
  TUIServices* before = SetUIServices(&shared);
  EXPECT_EQ(before, nullptr);
  {
    const TUIServicesScope scope(mine);
    TUIServices* seenElsewhere = nullptr;
    std::thread([&] { seenElsewhere = &UIServices(); }).join();
    EXPECT_EQ(&UIServices(), &mine);
    EXPECT_EQ(seenElsewhere, &shared);
  }
  EXPECT_EQ(&UIServices(), &shared);
  SetUIServices(nullptr);
  EXPECT_EQ(&UIServices(), mainDefault);
}

}  // namespace
}  // namespace dvl
