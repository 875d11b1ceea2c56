#pragma once
// Name lookups for the tools' tests that never leave the process: forward lookups find nothing,
// reverse lookups answer from a table of dotted addresses.

#include <map>
#include <string>

#include "linkbench/AddressResolvers.h"
#include "linkbench/NetPrimitives.h"

namespace zwl::test {

inline NameService OfflineNames(std::map<std::string, std::string> reverse = {}) {
  NameService names;
  names.forward = [](const std::string&, std::vector<std::uint32_t>&, int& error) {
    error = kWsaHostNotFound;
    return false;
  };
  names.reverse = [reverse = std::move(reverse)](std::uint32_t address, std::string& name, int& error) {
    const auto it = reverse.find(DottedAddress(address));
    if (it == reverse.end()) {
      error = kWsaHostNotFound;
      return false;
    }
    name = it->second;
    return true;
  };
  return names;
}

}  // namespace zwl::test
