#include "csp.hpp"

namespace velmo {

namespace {

// Finds where the script-src directive's source list ends, or npos when the
// policy has no such directive. Directive names are matched whole so that a
// hypothetical "script-src-elem" is not mistaken for it.
std::size_t script_src_end(std::string_view policy) {
    constexpr std::string_view name = "script-src";
    std::size_t start = 0;
    while (start < policy.size()) {
        std::size_t end = policy.find(';', start);
        if (end == std::string_view::npos) end = policy.size();
        std::string_view directive = policy.substr(start, end - start);
        std::size_t lead = directive.find_first_not_of(' ');
        if (lead != std::string_view::npos) {
            directive.remove_prefix(lead);
            if (directive.starts_with(name) && (directive.size() == name.size() || directive[name.size()] == ' ')) {
                std::size_t last = policy.find_last_not_of(' ', end - 1);
                return last + 1;
            }
        }
        start = end + 1;
    }
    return std::string_view::npos;
}

}  // namespace

std::string assemble_policy(std::string_view policy, std::span<const std::string_view> script_file_hashes,
                            std::span<const std::string_view> document_hashes) {
    std::string sources;
    for (std::string_view hash : script_file_hashes) sources.append(" ").append(hash);
    for (std::string_view hash : document_hashes) sources.append(" ").append(hash);

    std::size_t at = script_src_end(policy);
    if (at == std::string_view::npos) {
        // Not reached with the shipped policy; a policy without script-src
        // falls back to default-src, so a directive of its own keeps the
        // hashes from widening anything else.
        std::string out(policy);
        return out.append("; script-src 'self'").append(sources);
    }
    std::string out(policy.substr(0, at));
    out.append(sources);
    out.append(policy.substr(at));
    return out;
}

}  // namespace velmo
