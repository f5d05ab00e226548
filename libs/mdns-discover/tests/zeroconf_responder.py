# A real multicast DNS responder for the namespace test: announces
# "Lumo-1234._oca._udp.local." at 127.0.0.1 on the port given, withdraws it
# at the first line read from standard input and ends at the second.
import socket
import struct
import sys

from zeroconf import IPVersion, ServiceInfo, Zeroconf

SERVICE_TYPE = "_oca._udp.local."
INSTANCE = "Lumo-1234._oca._udp.local."


def encoded_name(name):
    return b"".join(bytes([len(label)]) + label.encode() for label in name.rstrip(".").split(".")) + b"\0"


def send_last_goodbye():
    """The instance's pointer once more with TTL 0, from port 5353 on 127.0.0.1."""
    target = encoded_name(INSTANCE)
    packet = (struct.pack(">6H", 0, 0x8400, 0, 1, 0, 0) + encoded_name(SERVICE_TYPE)
              + struct.pack(">HHIH", 12, 1, 0, len(target)) + target)
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sender.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sender.bind(("0.0.0.0", 5353))
    sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("127.0.0.1"))
    sender.sendto(packet, ("224.0.0.251", 5353))
    sender.close()


port = int(sys.argv[1])
zeroconf = Zeroconf(interfaces=["127.0.0.1"], ip_version=IPVersion.V4Only)
info = ServiceInfo(SERVICE_TYPE, INSTANCE,
                   addresses=[socket.inet_aton("127.0.0.1")], port=port,
                   server="lumo-1234.local.")
zeroconf.register_service(info)
print("registered", flush=True)
sys.stdin.readline()
zeroconf.unregister_service(info)
# An answer to a query that came just before the withdrawal can still leave
# after the goodbyes and announce the instance again for its whole TTL. Once
# the responder is closed nothing else leaves it: a last goodbye then is
# really the last word.
zeroconf.close()
send_last_goodbye()
print("withdrawn", flush=True)
sys.stdin.readline()
