// The user-visible texts of the library, each a global variable with its English default.
// An application may overwrite the variables at start-up to translate the suite; a component
// may further replace any numbered text per call through its OnGetLanguageString event, and
// a thread may replace texts for itself alone (TThreadLanguageTexts), such as a server thread
// that answers in the language of its request. The variables are the process-wide defaults:
// once exports run on other threads, change texts through those two ways, not the variables.
// Texts containing %s or %d are patterns for Format and are formatted by their user.
#pragma once

#include <map>
#include <string>

namespace dvl {

// Numbered texts (ids 54 to 60 have no text).
extern std::string strPropertyError;  // 0
extern std::string strIsNotDBGrid;  // 1
extern std::string strExportFinished;  // 2
extern std::string strExportError;  // 3
extern std::string strExportOk;  // 4
extern std::string strFileCreateError;  // 5
extern std::string strHTMLTitle;  // 6
extern std::string strFilePrompt;  // 7
extern std::string strExporting;  // 8
extern std::string strLoadError;  // 9
extern std::string strSetupDlgCaption;  // 10
extern std::string strBtnOk;  // 11
extern std::string strBtnCancel;  // 12
extern std::string strBtnBack;  // 13
extern std::string strBtnNext;  // 14
extern std::string strExecute;  // 15
extern std::string strExportCanceled;  // 16
extern std::string strDVLWizardCaption;  // 17
extern std::string strStepDisplay;  // 18
extern std::string strWizardAbort;  // 19
extern std::string strLblStep1;  // 20
extern std::string strLblStep2;  // 21
extern std::string strLblStep3;  // 22
extern std::string strLblStep5;  // 23
extern std::string strLblStep6;  // 24
extern std::string strLblStep8;  // 25
extern std::string strHeader;  // 26
extern std::string strFooter;  // 27
extern std::string strTableType;  // 28
extern std::string strFormat1;  // 29
extern std::string strFormat2;  // 30
extern std::string strFormat3;  // 31
extern std::string strFormat4;  // 32
extern std::string strFormat5;  // 33
extern std::string strFormat6;  // 34
extern std::string strFormat7;  // 35
extern std::string strFormat8;  // 36
extern std::string strFormat9;  // 37
extern std::string strFormatA;  // 38
extern std::string strFormatB;  // 39
extern std::string strFormatC;  // 40
extern std::string strFormatD;  // 41
extern std::string strFormatE;  // 42
extern std::string strFormatF;  // 43
extern std::string strFormatG;  // 44
extern std::string strFormatH;  // 45
extern std::string strFormatI;  // 46
extern std::string strFormatJ;  // 47
extern std::string strFormatK;  // 48
extern std::string strFormatL;  // 49
extern std::string strFormatM;  // 50
extern std::string strFormatN;  // 51
extern std::string strFormatO;  // 52
extern std::string strFormatP;  // 53
extern std::string strFileOrigin;  // 61
extern std::string strSelectedOnly;  // 62
extern std::string strAddCaption;  // 63
extern std::string strAddTitle;  // 64
extern std::string strBlankIfZero;  // 65
extern std::string strActionAfterExport;  // 66
extern std::string strAENone;  // 67
extern std::string strAEOpenView;  // 68
extern std::string strAEEMail;  // 69
extern std::string strSeparatorType;  // 70
extern std::string strDelimiter1;  // 71
extern std::string strDelimiter2;  // 72
extern std::string strDelimiter3;  // 73
extern std::string strDelimiter4;  // 74
extern std::string strDelimiter5;  // 75
extern std::string strFixed;  // 76
extern std::string strText1;  // 77
extern std::string strText2;  // 78
extern std::string strFileName;  // 79
extern std::string strSaveDlgTitle;  // 80
extern std::string strAllFiles;  // 81
extern std::string strTableName;  // 82
extern std::string SgbTitle;  // 83
extern std::string SgbData;  // 84
extern std::string STitleCaption;  // 85
extern std::string STitleAlignment;  // 86
extern std::string STitleColor;  // 87
extern std::string STitleFont;  // 88
extern std::string SWidth;  // 89
extern std::string SWidthFix;  // 90
extern std::string SAlignLeft;  // 91
extern std::string SAlignRight;  // 92
extern std::string SAlignCenter;  // 93
extern std::string strESpecs;  // 94
extern std::string strERecordSeparator;  // 95
extern std::string strETextQualifier;  // 96
extern std::string strENone;  // 97
extern std::string strERowsPerFile;  // 98
extern std::string strLblStep7;  // 99
extern std::string strLayout;  // 100
extern std::string strColumnar;  // 101
extern std::string strReversedColumnar;  // 102
extern std::string strTabularForm;  // 103
extern std::string strColorStyle;  // 104
extern std::string strSelectAll;  // 105
extern std::string strUnSelectAll;  // 106
extern std::string strRevertSelection;  // 107
extern std::string strAddBlankRow;  // 108
extern std::string strPreviewLayout;  // 109
extern std::string strDateNumFormat;  // 110
extern std::string strDateOrder;  // 111
extern std::string strMDY;  // 112
extern std::string strDMY;  // 113
extern std::string strYMD;  // 114
extern std::string strYDM;  // 115
extern std::string strDYM;  // 116
extern std::string strMYD;  // 117
extern std::string strDateDelimiter;  // 118
extern std::string strTimeDelimiter;  // 119
extern std::string strFourDigitYears;  // 120
extern std::string strLeadingZerosInDate;  // 121
extern std::string strDecimalSymbol;  // 122
extern std::string strThousandSymbol;  // 123
extern std::string strCurrencyString;  // 124
extern std::string strLogicalValues;  // 125
extern std::string strLblStep4;  // 126
extern std::string strMergeFile;  // 127
extern std::string strStepHeader1;  // 128
extern std::string strStepHeader2;  // 129
extern std::string strStepHeader3;  // 130
extern std::string strStepHeader4;  // 131
extern std::string strStepHeader5;  // 132
extern std::string strStepHeader6;  // 133
extern std::string strStepHeader7;  // 134
extern std::string strStepHeader8;  // 135
extern std::string strExportColorsFonts;  // 136
extern std::string strExportDataOnly;  // 137
extern std::string strExportOriginalValueTypes;  // 138
extern std::string strSheetName;  // 139
extern std::string strOrientation;  // 140
extern std::string strDefault;  // 141
extern std::string strPortrait;  // 142
extern std::string strLandscape;  // 143
extern std::string strMargins;  // 144
extern std::string strLeft;  // 145
extern std::string strTop;  // 146
extern std::string strRight;  // 147
extern std::string strBottom;  // 148
extern std::string strStepHeader6A;  // 149
extern std::string strLblStep6A;  // 150
extern std::string strInsertSysVar;  // 151
extern std::string strSVRowNo;  // 152
extern std::string strSVColNo;  // 153
extern std::string strSVRecCount;  // 154
extern std::string strSVErrCount;  // 155
extern std::string strSVSheetName;  // 156
extern std::string strAutofit;  // 157
extern std::string strStepHeader9;  // 158
extern std::string strLblStep9;  // 159
extern std::string strOpenOfficeFilter;  // 160
extern std::string strWSQLAddCreateTable;  // 161
extern std::string strWSQLMultiRowInsert;  // 162
extern std::string strWSQLFieldNameCharset;  // 163
extern std::string strWSQLSQL;  // 164
extern std::string strWSQLCommit;  // 165
extern std::string strWSQLSQLQuote;  // 166
extern std::string strWSQLSQLTerm;  // 167
extern std::string strWSQLAddCommit;  // 168
extern std::string strWSQLNormalCase;  // 169
extern std::string strWSQLUpperCase;  // 170
extern std::string strWSQLLowerCase;  // 171
extern std::string strWSQLProperCase;  // 172

// Texts used directly by their variable.
extern std::string strExportStart;
extern std::string strFileOverwrite;
extern std::string strESpecCaption;
extern std::string strESpecPrompt;
extern std::string strELoad;
extern std::string strESave;
extern std::string strEDelete;
extern std::string strEClose;
extern std::string strEDeleteSpecPrompt;
extern std::string strTrue;
extern std::string strFalse;
extern std::string strField;
extern std::string strTextFieldName;
extern std::string strWMEW_Documents;
extern std::string strWMEW_Databases;
extern std::string strWMEW_Spreadsheets;
extern std::string strWMEW_Web;
extern std::string strWMEW_Other;
extern std::string strSheetRowCountLimit;
extern std::string strExcelWorkbookVersion;
extern std::string strFileNameNotValid;

// The highest id of a numbered text.
constexpr int MaxLanguageStringId = 172;

// The text of id as the calling thread sees it (its TThreadLanguageTexts, else the variable);
// empty for an id without a variable.
std::string GetDefaultLanguageString(int id);

// The text of a language variable as the calling thread sees it: its TThreadLanguageTexts'
// replacement, else the variable itself. Library code reads the variables through it.
const std::string& LanguageText(const std::string& variable);

// Replacements of language variables for the thread that made the object, while it lives;
// other threads keep seeing the variables. Objects nest: the newest replacement of a
// variable counts, and the older ones come back when it goes. An object belongs to its
// thread: make and free it there, in reverse order of making.
class TThreadLanguageTexts {
 public:
  TThreadLanguageTexts();
  ~TThreadLanguageTexts();
  TThreadLanguageTexts(const TThreadLanguageTexts&) = delete;
  TThreadLanguageTexts& operator=(const TThreadLanguageTexts&) = delete;

  // Replaces a variable of this module for the thread: Set(strTrue, "Ja").
  void Set(const std::string& variable, std::string text);
  // Replaces a numbered text; False (and nothing replaced) for an id without a variable.
  bool Set(int id, std::string text);

 private:
  friend const std::string& LanguageText(const std::string& variable);
  std::map<const std::string*, std::string> FTexts;
  TThreadLanguageTexts* FPrevious;
};

}  // namespace dvl
