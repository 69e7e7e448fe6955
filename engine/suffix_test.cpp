// The query command's suffix test.

#include "engine/suffix_test.h"

#include <string_view>

#include "net/registry_table.h"
#include "pattern/placeholder.h"

bool HasAcceptedSuffix(const std::u16string& pattern) {
  // The names end where the pattern ends, after any placeholders that stand for nothing.
  return EndsInRegistrySuffix(WithoutTrailingNothing(std::u16string_view(pattern)));
}
