// Opening a company in the stand-in Tally is the same request on every
// platform: the simulator takes it on its port.
#include <stdexcept>

#include <httplib.h>

#include "platform/process.hpp"

namespace tarvelo::platform {

void open_company_in_tally(int port, const std::string& company, const std::string& user,
                           const std::string& password) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(5);
  client.set_read_timeout(30);
  httplib::Params form{{"company", company}};
  if (!user.empty() && !password.empty()) {
    form.emplace("user", user);
    form.emplace("password", password);
  }
  auto result = client.Post("/_sim/load", form);
  if (!result) throw std::runtime_error("no answer from the Tally on port " + std::to_string(port));
  if (result->status == 403) throw std::runtime_error("Tally refused the sign-in for '" + company + "'");
  if (result->status == 404) throw std::runtime_error("Tally has no company named '" + company + "'");
  if (result->status != 200) {
    throw std::runtime_error("Tally answered status " + std::to_string(result->status) + " to the load request");
  }
}

}  // namespace tarvelo::platform
