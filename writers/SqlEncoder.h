// SQL text mechanics of the script writer: identifiers, string literals, number literals and
// comment text, each in a form that cannot change what a statement does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Rtti.h"

namespace dvl {

// The database a script is written for. It decides the literals that plain SQL text cannot
// carry; everything else is written alike.
//   sdGeneric     binary values as X'00FF' (the standard's binary string literal); a NUL in a
//                 text, which no portable literal holds, becomes U+FFFD.
//   sdSQLite      X'00FF'; control characters other than tab and line feed as char(n) pieces
//                 joined by || ('a' || char(0) || 'b'), so that the text keeps them and the
//                 sqlite3 shell, which drops a CR before a line end, reads them too.
//   sdPostgreSQL  decode('00ff', 'hex') (whatever standard_conforming_strings says); a NUL in
//                 a text becomes U+FFFD (PostgreSQL text cannot hold it); negative zero is
//                 quoted ('-0.0'), as a bare literal it would be a NUMERIC, which has no sign
//                 of zero.
enum TSQLDialect : std::uint8_t { sdGeneric, sdSQLite, sdPostgreSQL };
DVL_ENUM_INFO(TSQLDialect, sdGeneric, sdSQLite, sdPostgreSQL)

// A word that SQL dialects reserve (SELECT, TABLE, ORDER, USER, ...; ASCII case ignored).
bool IsSQLReservedWord(std::string_view S);
// An identifier that needs no quotes: an ASCII letter or '_' followed by ASCII letters,
// digits and '_', and not a reserved word.
bool IsPlainSQLIdentifier(std::string_view S);
// The identifier as it stands when it is plain; otherwise between Quote characters with
// every Quote inside doubled. Quote '\0' (no quote character) uses the double quote.
std::string SQLIdentifier(std::string_view S, char Quote);

// Appends Quote + S with every Quote doubled + Quote.
void AppendSQLQuoted(std::string& Out, std::string_view S, char Quote);
// Appends S as a string literal between Quote characters (every Quote inside doubled) with the
// control characters the dialect cannot hold in a literal written as TSQLDialect says. Returns
// the number of NUL characters replaced by U+FFFD (never any for sdSQLite).
int AppendSQLText(std::string& Out, std::string_view S, char Quote, TSQLDialect Dialect);
// Replaces every NUL character of S by U+FFFD; returns how many there were.
int ReplaceNULs(std::string& S);
// Appends the dialect's literal of the bytes (any bytes, NUL and invalid UTF-8 included).
void AppendSQLBinary(std::string& Out, std::string_view Bytes, TSQLDialect Dialect);

// A number that SQL reads as one literal: optional sign, digits with at most one '.', an
// optional exponent ("-12", "3.5", "1E-7"). "1,5", "1 000", "$3" and "" are not.
bool IsSQLNumericLiteral(std::string_view S);
// A numeric literal of zero with a minus sign: "-0.0", "-0", "-0E5".
bool IsSQLNegativeZero(std::string_view S);

// Text for the inside of "/* ... */": "*/" and "/*" are broken up as "* /" and "/ *", so
// that the text can neither close the comment nor open a nested one.
std::string SQLCommentText(std::string_view S);

}  // namespace dvl
