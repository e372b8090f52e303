// Interim: the registration facts of each agent, in the shape the agent rows
// will carry them (routes, events, tool events, matcher, shipped file).
#ifndef QUARVO_INSTALL_ROWS_H_
#define QUARVO_INSTALL_ROWS_H_

#include <span>
#include <string_view>

namespace quarvo::rows {

enum class shape { kHooks, kHooksDir, kExtension, kPluginDir, kPluginList };
struct route {
  shape how;
  std::string_view path;
  std::string_view dirVar = {};
};
struct agent {
  std::string_view command, name, program;
  std::span<const std::string_view> events, toolEvents;
  std::string_view matcher;
  std::span<const route> routes;
  std::string_view shipped;
};
std::span<const agent> agents();

}  // namespace quarvo::rows

#endif  // QUARVO_INSTALL_ROWS_H_
