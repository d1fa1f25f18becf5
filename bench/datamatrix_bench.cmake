# Peer of the DataMatrix benchmark: zxing-cpp in the same process when installed.
tn_bench_barcode_peers(${name} ZXING)
