#include "core_operations.h"

namespace marquill {

ServiceCatalogue service_catalogue(const std::vector<Service>& registered) {
  ServiceCatalogue out;
  for (const Service& s : registered) out[s.name] = s.operations;
  return out;
}

std::optional<Answer> serve_call(const AppContext&, ServiceStates&, const Call&, HostRequest) {
  return error_answer("not built yet");
}

}  // namespace marquill
