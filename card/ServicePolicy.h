#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The arc under which the remote signing service's CA issues its short-lived certificates. The
// program recognises the service's certificates by it; the service's CA issues under it.
inline constexpr std::string_view kServicePolicyArc = "2.999.7411.3.1.1";

// One certificate policy of the service and the kind of certificate it marks: 1 for the first family,
// 2 for the wallet-issued certificates.
struct ServicePolicy {
    std::string oid;
    int32_t kind;
};

// The policy identifier of a kind (1 or 2) as the service writes it.
inline std::string servicePolicyOid(int32_t kind) {
    return std::string(kServicePolicyArc) + "." + std::to_string(kind) + ".1000";
}

// Every identifier that marks a certificate of the service, in the order they are matched: each kind
// under the arc itself, then under the example arc 2.999.
inline std::array<ServicePolicy, 4> servicePolicies() {
    return {ServicePolicy{servicePolicyOid(1), 1}, ServicePolicy{"2.999." + servicePolicyOid(1), 1},
            ServicePolicy{servicePolicyOid(2), 2}, ServicePolicy{"2.999." + servicePolicyOid(2), 2}};
}
