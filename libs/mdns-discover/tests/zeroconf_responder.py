# A real multicast DNS responder for the namespace test: announces
# "Lumo-1234._oca._udp.local." at 127.0.0.1 on the port given, withdraws it
# at the first line read from standard input and ends at the second.
import socket
import sys

from zeroconf import IPVersion, ServiceInfo, Zeroconf

port = int(sys.argv[1])
zeroconf = Zeroconf(interfaces=["127.0.0.1"], ip_version=IPVersion.V4Only)
info = ServiceInfo("_oca._udp.local.", "Lumo-1234._oca._udp.local.",
                   addresses=[socket.inet_aton("127.0.0.1")], port=port,
                   server="lumo-1234.local.")
zeroconf.register_service(info)
print("registered", flush=True)
sys.stdin.readline()
zeroconf.unregister_service(info)
print("withdrawn", flush=True)
sys.stdin.readline()
zeroconf.close()
