# A real multicast DNS responder for the namespace test: announces
# "Lumo-1234._oca._udp.local." at 127.0.0.1 on the port given, withdraws it
# at the first line read from standard input and ends at the second.
import socket
import sys
import time

from zeroconf import DNSOutgoing, DNSPointer, IPVersion, ServiceInfo, Zeroconf
from zeroconf.const import _CLASS_IN, _FLAGS_AA, _FLAGS_QR_RESPONSE, _TYPE_PTR

SERVICE_TYPE = "_oca._udp.local."
INSTANCE = "Lumo-1234._oca._udp.local."

port = int(sys.argv[1])
zeroconf = Zeroconf(interfaces=["127.0.0.1"], ip_version=IPVersion.V4Only)
info = ServiceInfo(SERVICE_TYPE, INSTANCE,
                   addresses=[socket.inet_aton("127.0.0.1")], port=port,
                   server="lumo-1234.local.")
zeroconf.register_service(info)
print("registered", flush=True)
sys.stdin.readline()
zeroconf.unregister_service(info)
# An answer to a query that came just before the withdrawal can leave after
# its goodbye (shared answers wait up to half a second) and announce the
# service again; a last goodbye once those are out keeps the withdrawal last.
time.sleep(1.0)
goodbye = DNSOutgoing(_FLAGS_QR_RESPONSE | _FLAGS_AA)
goodbye.add_answer_at_time(DNSPointer(SERVICE_TYPE, _TYPE_PTR, _CLASS_IN, 0, INSTANCE), 0)
zeroconf.send(goodbye)
print("withdrawn", flush=True)
sys.stdin.readline()
zeroconf.close()
