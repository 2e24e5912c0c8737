#include "request_channel.h"

#include <utility>

namespace marquill::shell {

void serve_save_location(const RequestChannel& channel, Dialogs& dialogs, const HostRequest& request, Reply reply) {
  auto settings = read_save_request(request);
  if (Answer* refused = std::get_if<Answer>(&settings)) return reply(std::move(*refused));
  auto state = channel.states->get<DialogServiceState>();
  if (!state) return reply(error_answer("the dialog service is not set up"));
  dialogs.choose_save_location(request.window_label, std::get<SavePanelSettings>(settings),
                               [state, reply = std::move(reply)](SaveChoice chosen) {
                                 reply(finish_save(*state->allowed, chosen));
                               });
}

}  // namespace marquill::shell
