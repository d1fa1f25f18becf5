# Peer of the Micro QR and MaxiCode benchmark: zxing-cpp, read in the same process, when installed.
tn_bench_barcode_peers(${name} ZXING)
