// The shell's default core operations and the one place that sends a checked call to the
// code that answers it.
#pragma once

#include <optional>

#include "app_context.h"
#include "host_request.h"
#include "services.h"

namespace marquill {

// Every service that a request can reach: the core set (with tray) and the registered ones.
ServiceCatalogue service_catalogue(const std::vector<Service>& registered);

// Answers a checked call off the main thread. nullopt for the calls the shell answers itself
// (plugin:dialog|save, which needs the native dialog).
std::optional<Answer> serve_call(const AppContext& context, ServiceStates& states, const Call& call,
                                 HostRequest request);

}  // namespace marquill
