# Peer of the Aztec benchmark: zxing-cpp, read in the same process, when installed.
tn_bench_barcode_peers(${name} ZXING)
