import flash.display.GradientType;
import flash.display.Sprite;
import flash.geom.Matrix;
import flash.geom.Rectangle;
import flash.text.TextField;

/**
	A framed panel with a title; its content lies in `inner`, a rectangle in the panel's parent's
	coordinates after `place()`.
**/
class Panel extends Sprite {
	public static inline var TITLE_HEIGHT = 30;
	public static inline var PADDING = 12;

	public var inner(default, null) = new Rectangle();

	var title:TextField;

	public function new(title:String) {
		super();
		this.title = Ui.label(title.toUpperCase(), 12, 0x8fb3d9, true);
		this.title.x = PADDING;
		this.title.y = Math.round((TITLE_HEIGHT - this.title.height) / 2);
		addChild(this.title);
	}

	public function place(x:Float, y:Float, width:Float, height:Float) {
		this.x = Math.round(x);
		this.y = Math.round(y);
		width = Math.max(width, 2 * PADDING + 10);
		height = Math.max(height, TITLE_HEIGHT + 10);
		var g = graphics;
		g.clear();
		var shade = new Matrix();
		shade.createGradientBox(width, height, Math.PI / 2);
		Ui.roundedBorder(g, 0, 0, width, height, 7, 1, 0x34507a);
		var corner = Ui.insideRadius(7, 1);
		g.beginGradientFill(GradientType.LINEAR, [0x1a2947, 0x121c33], [0.94, 0.94], [0, 255], shade);
		g.drawRoundRect(1, 1, width - 2, height - 2, corner, corner);
		g.endFill();
		g.beginFill(0xf2c14e);
		g.drawRect(PADDING, TITLE_HEIGHT - 2, Math.min(48, width - 2 * PADDING), 2);
		g.endFill();
		inner.x = this.x + PADDING;
		inner.y = this.y + TITLE_HEIGHT + 6;
		inner.width = width - 2 * PADDING;
		inner.height = Math.max(0, height - TITLE_HEIGHT - 6 - PADDING);
	}
}
