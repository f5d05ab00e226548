#pragma once

// The maker's identity as the application shows and stores it. The domain
// and the web pages are placeholders under the reserved domain until the
// maker's own are known.
namespace ShellConstants {

inline constexpr char organizationName[] = "Velt";
inline constexpr char applicationName[] = "Tessel";
inline constexpr char organizationDomain[] = "velt.invalid";

// Opened in the system browser from the interface.
inline constexpr char supportUrl[] = "https://velt.invalid/support";
inline constexpr char privacyPolicyUrl[] = "https://velt.invalid/privacy-policy";

} // namespace ShellConstants
