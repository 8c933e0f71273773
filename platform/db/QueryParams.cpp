/*
 * Tries a field of an active master first and then the caller's values by lower-cased name,
 * reporting the result through source.
 */
#include "platform/db/QueryParams.h"

#include "platform/Text.h"

namespace dvl {

bool ResolveQueryParam(const TDataSet& dataset, const std::map<std::string, Variant>& params,
                       const std::string& name, TQueryParamSource& source) {
  const bool isDetail = dataset.MasterSource() != nullptr;
  TDataSet* master = isDetail ? dataset.MasterSource()->DataSet() : nullptr;
  if (master != nullptr && !master->Active()) master = nullptr;
  source = {};
  if (master != nullptr) source.Field = master->FindField(name);
  if (source.Field != nullptr) return true;
  if (auto it = params.find(LowerCase(name)); it != params.end()) {
    source.Value = &it->second;
    return true;
  }
  // An active master that lacks the field gives false here, so a misspelt name is an error and not
  // a silent NULL.
  return isDetail && master == nullptr;
}

std::string MissingQueryParamMessage(const std::string& name) {
  return "Parameter '" + name + "' has no value: no master field and no SetParam of that name";
}

}  // namespace dvl
