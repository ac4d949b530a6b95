/* The entries of the 8-bit drawing table that the web build of the
 * library leaves out, each with the parameters of its entry: sprites,
 * text, blits between formats and masked, rotation, polygons, 3D,
 * outlines, ellipses, arcs, splines and flood fill. No page of ours
 * draws them: the program fills rectangles and discs, clears and blits,
 * and its tests read and put pixels. Included with DRAWING_LEFT_OUT
 * defined, by aintweb.h (to declare them) and wleftout.c (to define
 * them). */
DRAWING_LEFT_OUT(_soft_triangle, (BITMAP *b, int x1, int y1, int x2, int y2, int x3, int y3, int c))
DRAWING_LEFT_OUT(_linear_draw_sprite8, (BITMAP *b, BITMAP *s, int x, int y))
DRAWING_LEFT_OUT(_linear_draw_sprite_v_flip8, (BITMAP *b, BITMAP *s, int x, int y))
DRAWING_LEFT_OUT(_linear_draw_sprite_h_flip8, (BITMAP *b, BITMAP *s, int x, int y))
DRAWING_LEFT_OUT(_linear_draw_sprite_vh_flip8, (BITMAP *b, BITMAP *s, int x, int y))
DRAWING_LEFT_OUT(_linear_draw_trans_sprite8, (BITMAP *b, BITMAP *s, int x, int y))
DRAWING_LEFT_OUT(_linear_draw_lit_sprite8, (BITMAP *b, BITMAP *s, int x, int y, int c))
DRAWING_LEFT_OUT(_linear_draw_rle_sprite8, (BITMAP *b, AL_CONST RLE_SPRITE *s, int x, int y))
DRAWING_LEFT_OUT(_linear_draw_trans_rle_sprite8, (BITMAP *b, AL_CONST RLE_SPRITE *s, int x, int y))
DRAWING_LEFT_OUT(_linear_draw_lit_rle_sprite8, (BITMAP *b, AL_CONST RLE_SPRITE *s, int x, int y, int c))
DRAWING_LEFT_OUT(_linear_draw_character8, (BITMAP *b, BITMAP *s, int x, int y, int c, int bg))
DRAWING_LEFT_OUT(_linear_draw_glyph8, (BITMAP *b, AL_CONST FONT_GLYPH *g, int x, int y, int c, int bg))
DRAWING_LEFT_OUT(_blit_between_formats, (BITMAP *s, BITMAP *d, int sx, int sy, int dx, int dy, int w, int h))
DRAWING_LEFT_OUT(_linear_masked_blit8, (BITMAP *s, BITMAP *d, int sx, int sy, int dx, int dy, int w, int h))
DRAWING_LEFT_OUT(_pivot_scaled_sprite_flip, (BITMAP *b, BITMAP *s, fixed x, fixed y, fixed cx,
                                             fixed cy, fixed angle, fixed scale, int v_flip))
DRAWING_LEFT_OUT(_soft_draw_gouraud_sprite, (BITMAP *b, BITMAP *s, int x, int y, int c1, int c2, int c3, int c4))
DRAWING_LEFT_OUT(_soft_polygon, (BITMAP *b, int vertices, AL_CONST int *points, int c))
DRAWING_LEFT_OUT(_soft_rect, (BITMAP *b, int x1, int y1, int x2, int y2, int c))
DRAWING_LEFT_OUT(_soft_circle, (BITMAP *b, int x, int y, int radius, int c))
DRAWING_LEFT_OUT(_soft_ellipse, (BITMAP *b, int x, int y, int rx, int ry, int c))
DRAWING_LEFT_OUT(_soft_ellipsefill, (BITMAP *b, int x, int y, int rx, int ry, int c))
DRAWING_LEFT_OUT(_soft_arc, (BITMAP *b, int x, int y, fixed ang1, fixed ang2, int r, int c))
DRAWING_LEFT_OUT(_soft_spline, (BITMAP *b, AL_CONST int points[8], int c))
DRAWING_LEFT_OUT(_soft_floodfill, (BITMAP *b, int x, int y, int c))
DRAWING_LEFT_OUT(_soft_polygon3d, (BITMAP *b, int type, BITMAP *t, int vc, V3D *vtx[]))
DRAWING_LEFT_OUT(_soft_polygon3d_f, (BITMAP *b, int type, BITMAP *t, int vc, V3D_f *vtx[]))
DRAWING_LEFT_OUT(_soft_triangle3d, (BITMAP *b, int type, BITMAP *t, V3D *v1, V3D *v2, V3D *v3))
DRAWING_LEFT_OUT(_soft_triangle3d_f, (BITMAP *b, int type, BITMAP *t, V3D_f *v1, V3D_f *v2, V3D_f *v3))
DRAWING_LEFT_OUT(_soft_quad3d, (BITMAP *b, int type, BITMAP *t, V3D *v1, V3D *v2, V3D *v3, V3D *v4))
DRAWING_LEFT_OUT(_soft_quad3d_f, (BITMAP *b, int type, BITMAP *t, V3D_f *v1, V3D_f *v2, V3D_f *v3, V3D_f *v4))
DRAWING_LEFT_OUT(_linear_draw_sprite_ex8, (BITMAP *b, BITMAP *s, int x, int y, int mode, int flip))
