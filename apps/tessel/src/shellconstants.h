#pragma once

// The maker's identity as the application shows and stores it. The domain
// is a placeholder under the reserved domain until the maker's own is known.
namespace ShellConstants {

inline constexpr char organizationName[] = "Velt";
inline constexpr char applicationName[] = "Tessel";
inline constexpr char organizationDomain[] = "velt.invalid";

} // namespace ShellConstants
