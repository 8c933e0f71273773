// Where the value of a query parameter :name comes from, for the datasets over SQL servers:
// the master's field of that name (master/detail), else a value the caller set, else NULL for a
// detail whose master is closed or gone (it shows no rows until the master is back).
#pragma once

#include <map>
#include <string>

#include "platform/DB.h"
#include "platform/Variant.h"

namespace dvl {

struct TQueryParamSource {
  TField* Field = nullptr;         // the master's field of that name
  const Variant* Value = nullptr;  // a value set by the caller
  // Both nullptr: the parameter is NULL.
};

// Finds the source of a parameter of dataset's query; false when it has no value at all (then
// MissingQueryParamMessage says so). params holds the caller's values by lower-case name.
bool ResolveQueryParam(const TDataSet& dataset, const std::map<std::string, Variant>& params,
                       const std::string& name, TQueryParamSource& source);
std::string MissingQueryParamMessage(const std::string& name);

}  // namespace dvl
