// The sports stage's pictures as bundled asset URLs (made by art/generate.mjs in this folder).
import arena from "./generated/basketball-arena-hoopless-a-v2.png?url";
import stadium from "./generated/soccer-stadium-goalless-a-v2.png?url";
import grass from "./generated/soccer-grass-albedo-a-v1.png?url";
import net from "./generated/soccer-net-hex-cc0.png?url";

export const SURFACE_URLS = { arena, stadium, grass, net } as const;
